// The message table: user-interface texts that an installation may replace.
//
// Every text the program shows has a built-in Japanese form in the code and
// an address (group, member). A message file "Tarvik.mes" beside the program
// or in the data folder can replace texts group by group; when none is
// present, or it holds too little to be a real message file, the built-in
// texts are used. Callers ask through Msg():
//
//   UiPort().Inform(FormatMsg(kMsgCalc, 27, "工具底・工具径トレランスは -1 以上です。 [NO:%d]", {no}));
//
// The message file (CP932, CR LF or LF):
//
//   # comment                        (also empty lines)
//   SEGMENT CALC-MSG                 starts a group; the name is compared from
//                                    the ninth byte over the length of each
//                                    group name, so trailing text is ignored
//   IS-TERMINATE = 計算を中断しますか？<TAB>; a comment after a tab
//   & 続きの文                        appends to the text stored just before
//   SEGMENT END
//
// A member name ends at the first blank or "=" and is at most 31 bytes; the
// text starts after the "=" with one blank or tab skipped. Escapes: "\n" line
// feed, "\r" carriage return, "\\" backslash; a backslash before anything
// else stays as it is. A 0x5C byte that is the second byte of a double-byte
// character (表, ソ, 能) is part of that character, never an escape. A tab
// followed by ";" ends the text, and tabs at its end are dropped. Lines are
// read in pieces of at most 1023 bytes; the rest of a longer line comes as a
// line of its own, except that a piece ending in a backslash (not a second
// byte) is joined with the next one, the backslash dropped (at most 8000
// bytes in all). "SAVE" and
// "LANG" outside a group are accepted and change nothing; the lines of an
// unknown segment are dropped, and an unknown member name is ignored.
// "SEGMENT UNKNOWN" names no group: that group only collects unknown segments.
// A "& " line keeps its trailing blanks (only its line end goes), so that words
// can be joined across lines; comment lines between do not break the chain.
// Every named member of a group is found, also behind numbers without a name
// (group 43 starts at 4 and has gaps).
//
// A file text replaces a built-in one only when it takes the same printf
// arguments (see PrintfCompatible): "[NO:%s]" for "[NO:%d]" would read an
// integer as a text, so the built-in text is shown instead and the reason
// goes to the check log.
#pragma once

#include <array>
#include <bitset>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/printf_format.h"

namespace tarvik {

inline constexpr int kMsgGroupCount = 52;
inline constexpr int kMsgMemberCount = 55;
inline constexpr std::string_view kMessageFileName = "Tarvik.mes";

// The groups by number (group 40 is not used).
enum MsgGroup : int {
  kMsgCommon = 0,            // COMMON
  kMsgVersionDlg = 1,        // VERSION-DLG
  kMsgProjectNewDlg = 2,     // PROJECT-NEW-DLG
  kMsgProjectInfoDlg = 3,    // PROJECT-INFO-DLG
  kMsgProjectToolDlg = 4,    // PROJECT-TOOL-DLG
  kMsgWorkCreateDlg = 5,     // WORK-CREATE-DLG
  kMsgWorkEditDlg = 6,       // WORK-EDIT-DLG
  kMsgWorkTransDlg = 7,      // WORK-TRANS-DLG
  kMsgCalcDlg = 8,           // CALC-DLG
  kMsgCalcParamDlg = 9,      // CALC-PARAM-DLG
  kMsgCalcParamallDlg = 10,  // CALC-PARAMALL-DLG
  kMsgHeadnameDlg = 11,      // HEADNAME-DLG
  kMsgCalcminiDlg = 12,      // CALCMINI-DLG
  kMsgCalctoolDlg = 13,      // CALCTOOL-DLG
  kMsgRunningDlg = 14,       // RUNNING-DLG
  kMsgToolDlg = 15,          // TOOL-DLG
  kMsgMultitoolDlg = 16,     // MULTITOOL-DLG
  kMsgHolderDlg = 17,        // HOLDER-DLG
  kMsgToolbaseDlg = 18,      // TOOLBASE-DLG
  kMsgParamBaseDlg = 19,     // PARAM-BASE-DLG
  kMsgParamCommonDlg = 20,   // PARAM-COMMON-DLG
  kMsgParamCalcDlg = 21,     // PARAM-CALC-DLG
  kMsgParamOptionDlg = 22,   // PARAM-OPTION-DLG
  kMsgParamMouseDlg = 23,    // PARAM-MOUSE-DLG
  kMsgCutvolumeDlg = 24,     // CUTVOLUME-DLG
  kMsgSubproDlg = 25,        // SUBPRO-DLG
  kMsgMachineDlg = 26,       // MACHINE-DLG
  kMsgOnoffDlg = 27,         // ONOFF-DLG
  kMsgAtcDlg = 28,           // ATC-DLG
  kMsgMachineAxisDlg = 29,   // MACHINE-AXIS-DLG
  kMsgHolderdataDlg = 30,    // HOLDERDATA-DLG
  kMsgToolselectDlg = 31,    // TOOLSELECT-DLG
  kMsgMaterialDlg = 32,      // MATERIAL-DLG
  kMsgCalcparam2Dlg = 33,    // CALCPARAM2-DLG
  kMsgGraphDlg = 34,         // GRAPH-DLG
  kMsgNcareaDlg = 35,        // NCAREA-DLG
  kMsgRecalcDlg = 36,        // RECALC-DLG
  kMsgHoldersetDlg = 37,     // HOLDERSET-DLG
  kMsgToolnumsetDlg = 38,    // TOOLNUMSET-DLG
  kMsgProcInfoDlg = 39,      // PROC-INFO-DLG
  kMsgProject = 41,          // PROJECT-MSG
  kMsgFile = 42,             // FILE-MSG
  kMsgSystem = 43,           // SYSTEM-MSG
  kMsgTool = 44,             // TOOL-MSG
  kMsgCalc = 45,             // CALC-MSG
  kMsgTitle = 46,            // TITLE-MSG
  kMsgParam = 47,            // PARAM-MSG
  kMsgWork = 48,             // WORK-MSG
  kMsgReport = 49,           // REPORT-MSG
  kMsgMenu = 50,             // MENU
  kMsgUnknown = 51,          // UNKNOWN: segments nobody knows; no members
};

// The names of one group and of its members by number ("" for none).
struct MsgGroupNames {
  std::string_view name;
  std::array<std::string_view, kMsgMemberCount> members;
};
extern const std::array<MsgGroupNames, kMsgGroupCount> kMsgNames;

// Names by number ("" when out of range or unnamed) and numbers by exact,
// case-sensitive name (-1 when unknown).
std::string_view MsgGroupName(int group);
std::string_view MsgMemberName(int group, int member);
int FindMsgGroup(std::string_view name);
int FindMsgMember(int group, std::string_view name);

class KtMessageTable {
 public:
  KtMessageTable();

  static constexpr std::size_t kPieceBytes = 1023;  // one read of a 1024-byte buffer
  static constexpr std::size_t kJoinedBytes = 8000;
  static constexpr std::size_t kMaxNameBytes = 31;

  // Reads the file at an OS path: -1 when it cannot be read (the table is
  // then as it was), else 0 after replacing every text by the file's.
  int LoadFile(const std::filesystem::path& os_path);

  // "Tarvik.mes" in the program's folder, else in the data folder (either may
  // be empty to skip it; the name is matched without regard to ASCII case).
  // -1 when neither can be read, else 0. Which file was read, or that none
  // was, goes to the check log.
  int LoadMessages(const std::filesystem::path& program_folder, const std::filesystem::path& data_folder);

  // Reads message-file bytes from memory; the same rules as LoadFile.
  void LoadBytes(std::string_view content);

  // Forgets every text; the table counts as never read.
  void Clear();

  // True when the last file read held more than 9 known segments and more
  // than 99 texts; only then do callers use it.
  bool IsLoaded() const { return segment_count_ > 9 && text_count_ > 99; }
  int segment_count() const { return segment_count_; }
  int text_count() const { return text_count_; }
  // The file read last (empty for bytes from memory or none).
  const std::filesystem::path& source() const { return source_; }

  // The stored text, or none (also for numbers out of range).
  const std::string* Find(int group, int member) const;

  // The stored text, or a text that names the problem: "Msg Group Error 52",
  // "Msg Member Error 55", "No Msg Data 0:31", or "Msg Data Error" when no
  // file was ever read into this table.
  std::string GetMessage(int group, int member) const;

  // The text a caller shows: the file's when the table is loaded, holds the
  // member and the text takes the same printf arguments as `builtin`; else
  // `builtin`. A refused text is reported once to the check log.
  std::string Pick(int group, int member, std::string_view builtin) const;

 private:
  void Store(int group, int member, std::string text);

  // kMsgGroupCount * kMsgMemberCount entries, group by group.
  std::vector<std::optional<std::string>> texts_;
  int segment_count_ = 0;
  int text_count_ = 0;
  bool has_table_ = false;
  std::filesystem::path source_;
  // Members whose file text was refused and logged; a caller in a loop must
  // not fill the check log with the same line.
  mutable std::bitset<kMsgGroupCount * kMsgMemberCount> refusal_logged_;
};

// The process-wide table that Msg() reads; start-up loads it once.
KtMessageTable& Messages();

// Points Messages() at another table for the life of this object (tests).
class ScopedMessageTable {
 public:
  explicit ScopedMessageTable(KtMessageTable& table);
  ~ScopedMessageTable();
  ScopedMessageTable(const ScopedMessageTable&) = delete;
  ScopedMessageTable& operator=(const ScopedMessageTable&) = delete;

 private:
  KtMessageTable* previous_;
};

// The text to show for (group, member): Messages().Pick(group, member, builtin).
std::string Msg(int group, int member, std::string_view builtin);

// Msg, then FormatPrintf with the arguments.
std::string FormatMsg(int group, int member, std::string_view builtin, std::initializer_list<PrintfArg> args);

}  // namespace tarvik
