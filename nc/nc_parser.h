// The modal interpretation of one program (used by KtNCData::Parse only):
// the state that runs from line to line, the words of the line being read,
// and the steps of reading a line.
//
// A line is read in two halves. The words are read first, in order, into the
// modal state and into the line's own record (which axes were given, the arc
// and cycle words, the calls); then the line's motion is built from the
// record, as a controller executes a block as a whole: "X10 G91" moves
// incrementally, and a P call is made from where the line's move ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nc/nc_data.h"
#include "nc/nc_motion.h"
#include "nc/nc_read_settings.h"
#include "nc/nc_tokenize.h"
#include "tooling/range_list.h"

namespace tarvik {

class KtMachineGeneral;

// One line's record of its words, reset for every interpreted line.
struct NCLineRecord {
  std::array<bool, 3> axis_given{};       // X, Y, Z
  std::array<NCValue, 3> axis_value{};    // as written (not yet made absolute)
  int coordinate_words = 0;               // valid X, Y, Z words
  int centre_words = 0;                   // valid I, J, K words
  std::array<double, 3> centre{};         // I, J, K
  bool has_r = false;
  NCValue r;
  bool sets_coordinates = false;          // G92
  bool parameter_line = false;            // G04, G10, G65: address words are parameters
  bool cut_off = false;                   // an IGNORE-G code
  bool cycle_word = false;                // a canned-cycle G code
  bool repeat_zero = false;               // L0
  bool next_p_calls = false;              // after M98, M198, G65
  bool has_n = false;
  int n = 0;
  bool refused = false;                   // a coordinate out of range: the line does not move
  int call_count = 0;
  std::array<int, kNcInterpretedWords> calls{};
};

class NCParser {
 public:
  NCParser(KtNCData& data, const NCReadSettings& settings, int comp_mode, bool read_tool_comments);

  // kNcLoadOk or kNcLoadRefused.
  int Run();

 private:
  enum class HeadState { kBeforeHead, kInProgram, kAfterTail };
  enum class WordsEnd { kAll, kStopped, kRefused };

  // nc_parse.cpp: the line loop and the end of the reading.
  void Start();
  void PresetBlock(NCBlock& block);
  bool PassesFilters(std::string_view line);
  int ReadLine(std::size_t index);
  void FinishLine(NCBlock& block);
  void EndOfReading();
  // A warning of the line being read, named in the box of line warnings.
  void Warn(std::string text);
  void AddLineWarning(std::uint32_t source_line, std::string text);
  // An arc warning of the line being read (the arc boxes cover it).
  void WarnArc(std::string text);
  // Shows the message that ends the reading and lists it as a refusal.
  void Refuse(std::string text);
  // An end-of-reading box, also listed (for the program as a whole).
  void ShowBox(const std::string& text);
  void ShowLineWarnings();
  std::string FileNameText() const;

  // nc_parse_words.cpp: the words of one line.
  WordsEnd ReadWords(NCBlock& block);
  WordsEnd ReadWord(NCBlock& block, int i);
  WordsEnd ReadG(NCBlock& block, int g);
  void ReadCycleG(NCBlock& block, int g);
  void ReadAxis(int axis, std::string_view word);
  void ReadCentre(int axis, std::string_view word);
  void ReadR(std::string_view word);
  void ReadW(std::string_view word);
  void ReadD(int d);
  void ReadS(NCBlock& block, int s);
  void ReadT(NCBlock& block, int t);
  WordsEnd ReadP(std::string_view word, int p);
  void ReadO(int o);
  bool IsOnlyToolWord() const;
  // The value of a coordinate-like word; false (after a warning) when it is
  // no number or out of range, the latter refusing the line's motion when
  // `refuses_motion`.
  bool ReadValue(std::string_view word, bool refuses_motion, NCValue& value);

  // nc_parse_motion.cpp: the motion of one line.
  void BuildMotion(NCBlock& block);
  bool ComputeTarget(NCPosition& target);
  void BuildArc(NCBlock& block, const NCPosition& target);
  void BuildCoordinateSet(NCBlock& block, const NCPosition& target);
  void BuildStraight(NCBlock& block, const NCPosition& target);
  void BuildCycle(NCBlock& block, const NCPosition& target);
  bool CycleExecutes() const;
  void Classify(NCBlock& block, const NCPosition& from, const NCPosition& to);
  void ForgetMoveBefore() { move_before_class_ = kNcMoveClassNone; }
  bool RapidLike() const;
  void MakeCalls(NCBlock& block);

  // nc_parse_dialect.cpp: the conversational dialect and the tool comments.
  static int MatchConversationalKeyword(std::string_view rest);
  bool ReadConversationalWord(NCBlock& block, std::string_view word);
  void ReadToolComment(std::string_view line);
  int ComputeReferenceFeed() const;

  static bool IsCycleCode(int code);

  KtNCData& data_;
  const NCReadSettings& settings_;
  const KtMachineGeneral& machine_;
  const int comp_mode_;
  const bool read_tool_comments_;
  NCMotionBuilder builder_;
  NCWords words_;
  std::vector<KtRange> built_in_programs_;

  // The line being read.
  std::size_t index_ = 0;
  NCLineRecord line_;
  int motion_at_line_start_ = 0;

  // Modal state.
  NCPosition position_;
  int motion_ = 0;
  int dist_mode_ = 90;
  int plane_ = 17;
  int feed_ = 1000;
  int comp_ = kNcCompOff;
  int return_level_ = 98;
  NCValue cycle_r_;
  NCValue cycle_bottom_;
  NCValue cycle_initial_z_;
  NCValue g60_r_;
  HeadState head_ = HeadState::kInProgram;
  int percent_count_ = 0;
  int last_line_no_ = 0;
  std::int8_t move_before_class_ = kNcMoveClassNone;
  std::size_t move_before_index_ = 0;
  bool have_first_t_ = false;
  bool have_first_s_ = false;
  bool have_program_no_ = false;
  bool have_w_ = false;
  int current_o_ = 0;
  bool sub_program_mode_ = false;  // without a registry

  // Line warnings that no end-of-reading box covers: the first few are
  // named in one box at the end.
  int boxless_warnings_ = 0;
  std::vector<std::size_t> boxless_shown_;
};

}  // namespace tarvik
