#include "core/messages.h"

#include <algorithm>

#include "core/check_log.h"
#include "core/param_file.h"
#include "core/text/cp932.h"
#include "platform/file_ops.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The lines of a message file as a 1024-byte line buffer read them: pieces of
// at most 1023 bytes up to and with a line feed (CR LF read as LF).
class MessageLineReader {
 public:
  explicit MessageLineReader(std::string_view content) : content_(content) {}

  // The next line; false at the end of the file.
  bool Next(std::string& line) {
    line.clear();
    if (position_ >= content_.size()) return false;
    bool feed = AppendPiece(line, KtMessageTable::kPieceBytes);
    // A piece that stops on a backslash (the line went on beyond the
    // buffer) is continued over that backslash. A 0x5C that is the second
    // byte of a double-byte character is no backslash: dropping it would
    // break the character in two.
    while (!feed && position_ < content_.size() && EndsWithBackslash(line)) {
      if (line.size() >= KtMessageTable::kJoinedBytes) break;
      std::size_t kept = line.size() - 1;
      line.pop_back();
      feed = AppendPiece(line, std::min(KtMessageTable::kPieceBytes, KtMessageTable::kJoinedBytes - kept));
    }
    return true;
  }

 private:
  // Appends one piece of at most `limit` bytes; true when it ended with a
  // line feed. A NUL ends the piece's text, as it ended the C string.
  bool AppendPiece(std::string& line, std::size_t limit) {
    std::size_t start = line.size();
    bool feed = false;
    while (position_ < content_.size() && line.size() - start < limit) {
      char c = content_[position_++];
      if (c == '\r' && position_ < content_.size() && content_[position_] == '\n') continue;
      line.push_back(c);
      if (c == '\n') {
        feed = true;
        break;
      }
    }
    if (std::size_t nul = line.find('\0', start); nul != std::string::npos) line.resize(nul);
    return feed;
  }

  static bool EndsWithBackslash(const std::string& line) {
    return !line.empty() && line.back() == '\\' && text::IsCharBoundary(line, line.size() - 1);
  }

  std::string_view content_;
  std::size_t position_ = 0;
};

// Trailing blanks and line feeds go, but a blank right after "=" stays (so
// "NAME = " holds an empty text). Tabs stay for the text rules.
void TrimMessageLine(std::string& line) {
  std::size_t end = line.size();
  while (end > 0) {
    char c = line[end - 1];
    if (c != ' ' && c != '\n' && c != '\r') break;
    if (c == ' ' && end >= 2 && line[end - 2] == '=') break;
    --end;
  }
  line.resize(end);
}

// The text of a member as the file writes it, decoded: escapes, the tab
// comment, trailing tabs. Walks characters, so the second byte of a
// double-byte character is never taken for a backslash.
std::string DecodeText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t at = 0;
  while (at < raw.size()) {
    if (text::CharLength(raw, at) == 2) {
      out.append(raw.substr(at, 2));
      at += 2;
      continue;
    }
    char c = raw[at];
    if (c == '\t' && at + 1 < raw.size() && raw[at + 1] == ';') break;
    if (c == '\\' && at + 1 < raw.size()) {
      char next = raw[at + 1];
      char decoded = next == 'n' ? '\n' : next == 'r' ? '\r' : next == '\\' ? '\\' : '\0';
      if (decoded != '\0') {
        out.push_back(decoded);
        at += 2;
        continue;
      }
      // Any other character keeps its backslash and is read as itself next.
    }
    out.push_back(c);
    ++at;
  }
  while (!out.empty() && out.back() == '\t') out.pop_back();
  return out;
}

// The group a "SEGMENT" line names: its text from the ninth byte compared over
// the length of each group name in number order. The catch-all UNKNOWN is not
// a group a file can name.
int SegmentGroup(std::string_view line) {
  if (line.size() <= 8) return -1;
  std::string_view rest = line.substr(8);
  for (int group = 0; group < kMsgUnknown; ++group) {
    std::string_view name = kMsgNames[group].name;
    if (!name.empty() && rest.compare(0, name.size(), name) == 0) return group;
  }
  return -1;
}

std::size_t Index(int group, int member) {
  return static_cast<std::size_t>(group) * kMsgMemberCount + static_cast<std::size_t>(member);
}

bool InRange(int group, int member) {
  return group >= 0 && group < kMsgGroupCount && member >= 0 && member < kMsgMemberCount;
}

std::string Kinds(const std::vector<char>& kinds) { return std::string(kinds.begin(), kinds.end()); }

KtMessageTable*& CurrentTable() {
  static KtMessageTable process_table;
  static KtMessageTable* current = &process_table;
  return current;
}

}  // namespace

std::string_view MsgGroupName(int group) {
  if (group < 0 || group >= kMsgGroupCount) return {};
  return kMsgNames[group].name;
}

std::string_view MsgMemberName(int group, int member) {
  if (!InRange(group, member)) return {};
  return kMsgNames[group].members[member];
}

int FindMsgGroup(std::string_view name) {
  if (name.empty()) return -1;
  for (int group = 0; group < kMsgGroupCount; ++group) {
    if (kMsgNames[group].name == name) return group;
  }
  return -1;
}

// Every named member is searched, gaps skipped: group 43 starts at 4 and has
// gaps, and stopping at the first unnamed number would leave its texts
// unreachable.
int FindMsgMember(int group, std::string_view name) {
  if (group < 0 || group >= kMsgGroupCount || name.empty()) return -1;
  const auto& members = kMsgNames[group].members;
  for (int member = 0; member < kMsgMemberCount; ++member) {
    if (members[member] == name) return member;
  }
  return -1;
}

KtMessageTable::KtMessageTable() : texts_(static_cast<std::size_t>(kMsgGroupCount) * kMsgMemberCount) {}

void KtMessageTable::Clear() {
  std::fill(texts_.begin(), texts_.end(), std::nullopt);
  segment_count_ = 0;
  text_count_ = 0;
  has_table_ = false;
  source_.clear();
  refusal_logged_.reset();
}

void KtMessageTable::Store(int group, int member, std::string text) {
  texts_[Index(group, member)] = std::move(text);
  ++text_count_;
}

void KtMessageTable::LoadBytes(std::string_view content) {
  Clear();
  has_table_ = true;
  constexpr int kNoGroup = -1;
  int group = kNoGroup;
  // The member the previous line stored, for "& " lines; kNoMember when that
  // line stored nothing.
  constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);
  std::size_t last_stored = kNoMember;

  MessageLineReader reader(content);
  std::string line;
  while (reader.Next(line)) {
    if (line.empty() || line[0] == '#' || line[0] == '\n') continue;
    if (StartsWith(line, "& ")) {
      if (last_stored != kNoMember) {
        std::string_view rest = std::string_view(line).substr(2);
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
        texts_[last_stored]->append(DecodeText(rest));
      }
      continue;
    }
    TrimMessageLine(line);
    last_stored = kNoMember;

    if (StartsWith(line, "SEGMENT")) {
      if (IsSegmentEnd(line)) {
        group = kNoGroup;
      } else if (int named = SegmentGroup(line); named >= 0) {
        group = named;
        ++segment_count_;
      } else {
        group = kMsgUnknown;
      }
      continue;
    }
    // Outside a group only "SAVE" and "LANG" mean anything, and they change
    // nothing here; group 51 has no members, so its lines are dropped.
    if (group == kNoGroup || group == kMsgUnknown) continue;

    std::size_t equals = line.find('=');  // never a trail byte (0x3D < 0x40)
    if (equals == std::string::npos) continue;
    std::size_t name_end = std::min(line.find(' '), equals);
    std::string name = text::TruncateToBytes(std::string_view(line).substr(0, name_end), kMaxNameBytes);
    int member = FindMsgMember(group, name);
    if (member < 0) continue;
    std::size_t start = equals + 1;
    if (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    Store(group, member, DecodeText(std::string_view(line).substr(start)));
    last_stored = Index(group, member);
  }
}

int KtMessageTable::LoadFile(const fs::path& os_path) {
  fs::path path = platform::ResolveExisting(os_path);
  std::string content;
  if (!platform::FileExists(path) || !platform::ReadFileBytes(path, content)) return -1;
  LoadBytes(content);
  source_ = path;
  return 0;
}

int KtMessageTable::LoadMessages(const fs::path& program_folder, const fs::path& data_folder) {
  for (const fs::path& folder : {program_folder, data_folder}) {
    if (folder.empty() || LoadFile(folder / kMessageFileName) != 0) continue;
    CheckLog(FormatPrintf("Msg,%s segments %d texts %d%s",
                          {platform::FromOsPath(source_), segment_count_, text_count_,
                           IsLoaded() ? "" : " (too few, built-in texts used)"}));
    return 0;
  }
  CheckLog("Msg,no message file, built-in texts used");
  return -1;
}

const std::string* KtMessageTable::Find(int group, int member) const {
  if (!InRange(group, member)) return nullptr;
  const std::optional<std::string>& text = texts_[Index(group, member)];
  return text ? &*text : nullptr;
}

std::string KtMessageTable::GetMessage(int group, int member) const {
  if (group < 0 || group >= kMsgGroupCount) return FormatPrintf("Msg Group Error %d", {group});
  if (member < 0 || member >= kMsgMemberCount) return FormatPrintf("Msg Member Error %d", {member});
  if (!has_table_) return "Msg Data Error";
  if (const std::string* text = Find(group, member)) return *text;
  return FormatPrintf("No Msg Data %d:%d", {group, member});
}

std::string KtMessageTable::Pick(int group, int member, std::string_view builtin) const {
  if (!IsLoaded()) return std::string(builtin);
  const std::string* text = Find(group, member);
  if (text == nullptr) return std::string(builtin);
  if (PrintfCompatible(builtin, *text)) return *text;

  std::size_t index = Index(group, member);
  if (!refusal_logged_.test(index)) {
    refusal_logged_.set(index);
    std::vector<char> theirs = PrintfSignature(*text);
    std::string why = std::find(theirs.begin(), theirs.end(), 'n') != theirs.end()
                          ? std::string("it holds %n")
                          : FormatPrintf("its arguments \"%s\" differ from the built-in \"%s\"",
                                         {Kinds(theirs), Kinds(PrintfSignature(builtin))});
    // The refused text as the file wrote it, so the log keeps one line per refusal.
    std::string written;
    for (char c : *text) written += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    CheckLog(FormatPrintf("Msg,%d:%d %s %s not used: %s,%s",
                          {group, member, MsgGroupName(group), MsgMemberName(group, member), why, written}));
  }
  return std::string(builtin);
}

KtMessageTable& Messages() { return *CurrentTable(); }

ScopedMessageTable::ScopedMessageTable(KtMessageTable& table) : previous_(CurrentTable()) {
  CurrentTable() = &table;
}

ScopedMessageTable::~ScopedMessageTable() { CurrentTable() = previous_; }

std::string Msg(int group, int member, std::string_view builtin) {
  return Messages().Pick(group, member, builtin);
}

std::string FormatMsg(int group, int member, std::string_view builtin, std::initializer_list<PrintfArg> args) {
  return FormatPrintf(Msg(group, member, builtin), args);
}

}  // namespace tarvik
