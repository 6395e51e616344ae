// The words of one line: each of the first 16 changes the modal state or
// goes into the line's record, by its address letter.
#include <algorithm>
#include <cmath>

#include "core/printf_format.h"
#include "core/ui_port.h"
#include "nc/nc_number.h"
#include "nc/nc_parser.h"
#include "nc/nc_subprogram.h"
#include "tooling/machine.h"

namespace tarvik {

// Returns the first early end any word reports, so a stopped or refused line reads no further
// words. Words past kNcInterpretedWords are never looked at.
NCParser::WordsEnd NCParser::ReadWords(NCBlock& block) {
  const int count = std::min(words_.count(), kNcInterpretedWords);
  for (int i = 0; i < count; ++i) {
    const WordsEnd end = ReadWord(block, i);
    if (end != WordsEnd::kAll) return end;
  }
  return WordsEnd::kAll;
}

// An empty or cut word ends only itself: kAll lets the line's later words still be read.
NCParser::WordsEnd NCParser::ReadWord(NCBlock& block, int i) {
  const std::string_view word = words_.word(i);
  if (word.empty()) return WordsEnd::kAll;
  if (words_.cut(i)) {
    // Its value is not what the line says: reading it would move the tool
    // somewhere else.
    Warn(FormatPrintf("127 文字を超えるワードは読みません。 [%.16s...]", {word}));
    return WordsEnd::kAll;
  }
  // A word the conversational reader does not take falls through to the ISO letters.
  if (data_.dialect == kNcConversational && ReadConversationalWord(block, word)) return WordsEnd::kAll;

  const char letter = word.front();
  const std::string_view value_text = word.substr(1);
  switch (letter) {
    case 'X':
    case 'Y':
    case 'Z':
      // letter - 'X' maps X, Y, Z to slots 0, 1, 2; I, J, K map the same way below.
      ReadAxis(letter - 'X', word);
      return WordsEnd::kAll;
    case 'I':
    case 'J':
    case 'K':
      ReadCentre(letter - 'I', word);
      return WordsEnd::kAll;
    case 'R':
      ReadR(word);
      return WordsEnd::kAll;
    case 'W':
      ReadW(word);
      return WordsEnd::kAll;
    default:
      break;
  }

  // Every other letter needs an integer value; a word that does not read as one is dropped without
  // a message.
  const std::optional<int> number = ReadIntegerWord(value_text);
  if (!number) return WordsEnd::kAll;
  switch (letter) {
    case 'D': ReadD(*number); break;
    case 'F': feed_ = *number; break;
    case 'G': return ReadG(block, *number);
    case 'L':
      // L0 makes the line only store its cycle, as with X50.L0, which drills no hole.
      if (*number == 0) line_.repeat_zero = true;
      break;
    case 'M':
      if (*number == 2 || *number == 30) block.end_flags |= kNcEndFlagProgramEnd;
      // M98 and M198 arm the next P word as a sub-program call.
      if (*number == 98 || *number == 198) line_.next_p_calls = true;
      break;
    case 'N':
      line_.has_n = true;
      line_.n = *number;
      break;
    case 'O':
      // O counts only when it is the first word of the line.
      if (i == 0) ReadO(*number);
      break;
    case 'P': return ReadP(word, *number);
    case 'S': ReadS(block, *number); break;
    case 'T': ReadT(block, *number); break;
    default: break;
  }
  return WordsEnd::kAll;
}

NCParser::WordsEnd NCParser::ReadG(NCBlock& block, int g) {
  // An ignored G drops the whole line through cut_off, including words read before it.
  if (machine_.IsIgnored(KtIgnoreKind::kG, g)) {
    line_.cut_off = true;
    return WordsEnd::kStopped;
  }
  if (IsCycleCode(g)) {
    ReadCycleG(block, g);
    return WordsEnd::kAll;
  }
  switch (g) {
    case 0:
    case 1:
    case 2:
    case 3:
      motion_ = g;
      break;
    case 4:   // dwell: X and P are times
    case 10:  // data setting: X, Y, Z are offsets
      line_.parameter_line = true;
      break;
    case 17:
    case 18:
    case 19:
      plane_ = g;
      block.plane = static_cast<std::uint8_t>(g);
      break;
    case 40:
      // Cancelling keeps which side was active; a G40 with no compensation on gives plain off.
      comp_ = comp_ == kNcCompLeft    ? kNcCompCancelLeft
              : comp_ == kNcCompRight ? kNcCompCancelRight
                                      : kNcCompOff;
      break;
    case 41:
    case 42:
      comp_ = g == 41 ? kNcCompLeft : kNcCompRight;
      data_.comp_used = true;
      builder_.RestartCorners();
      break;
    case 43:
    case 44:
      // Stopping here leaves the H and Z words after G43 or G44 unread.
      return WordsEnd::kStopped;
    case 54: case 55: case 56: case 57: case 58: case 59:
      block.events.Append(kNcEventWorkOffset, g, dist_mode_, data_.tool_no);
      break;
    case 60:
      motion_ = 60;
      data_.cycle_used = true;
      data_.last_cycle = 60;
      break;
    case 65:  // macro call: the words after it are its arguments
      line_.next_p_calls = true;
      line_.parameter_line = true;
      break;
    case 68:
    case 69:
      // csv_varne keeps rotation from marking the program as not optimizable.
      if (!settings_.csv_varne) data_.not_optimizable = true;
      break;
    case 80:
      motion_ = 0;
      // Stored for a later cycle without R: under inc_ref, 0 as an offset from the initial level,
      // otherwise the present Z.
      cycle_r_ = machine_.inc_ref != 0 ? NCValue::FromUnits(0) : position_.z;
      break;
    case 90:
      dist_mode_ = 90;
      block.dist_mode = kNcDistAbsolute;
      break;
    case 91:
      // Zero-origin mode 92, set for an incrementally called sub-program, survives G91, and the
      // block records it.
      if (dist_mode_ != 92) dist_mode_ = 91;
      block.dist_mode = static_cast<std::uint8_t>(dist_mode_);
      break;
    case 92:
      line_.sets_coordinates = true;
      break;
    case 98:
    case 99:
      return_level_ = g;
      break;
    default:
      break;
  }
  return WordsEnd::kAll;
}

// The motion stays modal, so later lines with only coordinates drill again until G80.
void NCParser::ReadCycleG(NCBlock& block, int g) {
  motion_ = g;
  data_.cycle_used = true;
  data_.last_cycle = g;
  line_.cycle_word = true;
  block.move_class = 'F';
}

// Writes value only when the read is valid. An invalid word keeps the earlier value with a
// warning. An out-of-range value refuses the line's motion only when refuses_motion is set; W
// passes false, so a too-large W only warns.
bool NCParser::ReadValue(std::string_view word, bool refuses_motion, NCValue& value) {
  const NCCoordinate read = ReadCoordinate(word.substr(1), machine_.decimal_type);
  switch (read.status) {
    case NCNumberStatus::kValid:
      value = read.value;
      return true;
    case NCNumberStatus::kInvalid:
      Warn(FormatPrintf("数値が読めないワードです。前の値のままにします。 [%s]", {word}));
      return false;
    case NCNumberStatus::kOutOfRange:
      if (refuses_motion) {
        line_.refused = true;
        Warn(FormatPrintf("座標値が範囲を超えています。この行は移動しません。 [%s]", {word}));
      } else {
        Warn(FormatPrintf("座標値が範囲を超えています。 [%s]", {word}));
      }
      return false;
  }
  return false;
}

void NCParser::ReadAxis(int axis, std::string_view word) {
  NCValue value;
  if (!ReadValue(word, true, value)) return;
  const auto slot = static_cast<std::size_t>(axis);
  // Only the line record changes; coordinate_words counts the axes given on this line.
  line_.axis_given[slot] = true;
  line_.axis_value[slot] = value;
  ++line_.coordinate_words;
}

void NCParser::ReadCentre(int axis, std::string_view word) {
  NCValue value;
  if (!ReadValue(word, true, value)) return;
  line_.centre[static_cast<std::size_t>(axis)] = value.value();
  ++line_.centre_words;
}

void NCParser::ReadR(std::string_view word) {
  NCValue value;
  if (!ReadValue(word, true, value)) return;
  line_.has_r = true;
  line_.r = value;
}

void NCParser::ReadW(std::string_view word) {
  NCValue value;
  // Values within 0.001 of zero are passed over. The first other W sets w_value and each later one
  // only adds to w_count.
  if (!ReadValue(word, false, value) || std::fabs(value.value()) <= 0.001) return;
  if (!have_w_) {
    have_w_ = true;
    data_.w_value = value.value();
  } else {
    ++data_.w_count;
  }
}

void NCParser::ReadD(int d) {
  data_.d_no = d;
  // D is 1-based in the program and 0-based in the tool changer, so D2 reads pocket 1. Without a
  // tool changer the amount is 0.
  data_.comp_amount = settings_.atc != nullptr ? settings_.atc->RadiusOffset(d - 1, data_.read_diameter) : 0.0;
  data_.comp_diameter = data_.read_diameter;
}

void NCParser::ReadS(NCBlock& block, int s) {
  if (settings_.spin_set) {
    block.events.Append(kNcEventToolChange, kNcSpeedMarkerTool, dist_mode_, data_.tool_no);
    return;
  }
  // Only the first S of a read counts, and a speed already set in data or calc is kept.
  if (have_first_s_) return;
  have_first_s_ = true;
  if (data_.spindle_speed == 0) data_.spindle_speed = s;
  if (data_.calc.opt_s_change == 0) data_.calc.opt_s_change = s;
}

// Looks at every word of the line, not only the interpreted ones.
bool NCParser::IsOnlyToolWord() const {
  // A sequence number does not make a tool preparation more than that.
  int others = 0;
  for (int i = 0; i < words_.count(); ++i) {
    const std::string_view word = words_.word(i);
    if (!word.empty() && word.front() != 'N' && word.front() != 'T') ++others;
  }
  return others == 0;
}

void NCParser::ReadT(NCBlock& block, int t) {
  // With tool changes by M06 a T alone only prepares the next tool.
  if (machine_.atc_mode == 1 && data_.tool_no != 0 && IsOnlyToolWord()) return;
  if (machine_.IsIgnored(KtIgnoreKind::kT, t)) return;
  // The registry's mode is used when there is a registry, otherwise this parser's own flag.
  const bool sub_program_mode =
      settings_.registry != nullptr ? settings_.registry->sub_program_mode() : sub_program_mode_;
  // The first T sets first_t, and sets tool_no only if none is set. A later T other than the first
  // marks several tools outside sub-program mode. Every T that gets past these checks appends an
  // event.
  if (!have_first_t_) {
    have_first_t_ = true;
    data_.first_t = t;
    if (data_.tool_no == 0) data_.tool_no = t;
  } else if (!sub_program_mode && t != data_.first_t) {
    data_.several_tools = true;
  }
  block.events.Append(kNcEventToolChange, t, dist_mode_, data_.tool_no);
}

NCParser::WordsEnd NCParser::ReadP(std::string_view word, int p) {
  // Clearing the flag makes only the first P after M98, M198 or G65 a call.
  if (!line_.next_p_calls) return WordsEnd::kAll;
  line_.next_p_calls = false;
  if (InRangeList(built_in_programs_, p)) return WordsEnd::kAll;
  KtSubProgramRegistry* registry = settings_.registry;
  const bool sub_program_mode = registry != nullptr ? registry->sub_program_mode() : sub_program_mode_;
  // The main program turns sub-program mode on; any other program may call only once the mode is
  // already on.
  if (data_.slot() == 0) {
    sub_program_mode_ = true;
    if (registry != nullptr) registry->set_sub_program_mode(true);
  } else if (!sub_program_mode) {
    Refuse(FormatPrintf("連続モードでサブプロは使用できません。 [%s]", {word}));
    return WordsEnd::kRefused;
  }
  // Calls beyond the capacity of the line's call array are not kept.
  if (line_.call_count < static_cast<int>(line_.calls.size())) line_.calls[static_cast<std::size_t>(line_.call_count++)] = p;
  return WordsEnd::kAll;
}

void NCParser::ReadO(int o) {
  // Only the first O names the program; each O still becomes the current one and is opened in the
  // registry.
  if (!have_program_no_) {
    have_program_no_ = true;
    data_.program_no = o;
  }
  current_o_ = o;
  int mode = kNcCallNone;
  int call_tool = 0;
  NCPosition call_position;
  KtSubProgramRegistry* registry = settings_.registry;
  if (registry != nullptr) mode = registry->OpenProgram(o, &call_tool);
  if (mode != kNcCallNone && data_.tool_no == 0) data_.tool_no = call_tool;
  // mode is other than none only when the registry was asked, so registry is non-null here.
  if (mode == kNcCallAbsolute && registry->CallPosition(o, call_position)) {
    position_ = call_position;
    dist_mode_ = 90;
  } else if (mode == kNcCallIncremental) {
    // The sub-program's words move from where the call left the tool:
    // a zero origin, read incrementally.
    position_ = NCPosition{NCValue::FromUnits(0), NCValue::FromUnits(0), NCValue::FromUnits(0)};
    dist_mode_ = 92;
  } else {
    // Without a registry, or when no call is known, the program starts from its start position in
    // G90.
    position_ = data_.start_position;
    dist_mode_ = 90;
  }
}

}  // namespace tarvik
