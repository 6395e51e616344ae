/*
 * Turns a loaded KtParam into text or JSON for the settings and show commands. Keys come from
 * param.Describe(), and the HOLDER, FEED and SCHD rows from its row vectors. Each item is tagged
 * with a source name produced by the SourceLabel function the caller passes in. Stored strings are
 * CP932 and are converted to UTF-8 on output. ErrorStreamSink builds a BatchUiPort sink that
 * prints UI messages as "tarvik: <kind>: text" lines on the context's error stream.
 */
#include "cli/param_output.h"

#include "core/text/encoding.h"

namespace tarvik::cli {
namespace {

std::string Utf8(std::string_view cp932) { return text::Cp932ToUtf8(cp932); }

// E.g. block "system" with segment "CALC" gives "[system] SEGMENT CALC", and an empty segment
// gives just "[system]". The result is never empty, which PrintParamKeys relies on.
std::string SegmentHeading(const KtParamKeyView& view) {
  std::string heading = "[" + view.block + "]";
  if (!view.segment.empty()) heading += " SEGMENT " + view.segment;
  return heading;
}

}  // namespace

std::string FullSourceLabel(ParamSource source) { return DescribeParamSource(source); }

// Default and program sources keep their full names. Every other source is folded into "file",
// since show looks at a single file.
std::string SingleFileSourceLabel(ParamSource source) {
  switch (source) {
    case ParamSource::kDefault:
    case ParamSource::kProgram:
      return DescribeParamSource(source);
    default:
      return "file";
  }
}

// One object per described key, in Describe() order. Only value and default are converted from
// CP932; block, segment and key are emitted as they are.
nlohmann::json ParamKeysJson(const KtParam& param, SourceLabel label) {
  nlohmann::json keys = nlohmann::json::array();
  for (const KtParamKeyView& view : param.Describe()) {
    keys.push_back({{"block", view.block},
                    {"segment", view.segment},
                    {"key", view.key},
                    {"value", Utf8(view.value)},
                    {"default", Utf8(view.default_value)},
                    {"source", label(view.source)}});
  }
  return keys;
}

// Returns one object with three arrays, so a caller can merge them into a larger result with
// update().
nlohmann::json ParamRowsJson(const KtParam& param, SourceLabel label) {
  nlohmann::json holders = nlohmann::json::array();
  for (const KtHolderRangeRow& row : param.holder_rows) {
    holders.push_back({{"tool_type", row.tool_type},
                       {"min_diameter", row.min_diameter},
                       {"max_diameter", row.max_diameter},
                       {"holder", Utf8(row.holder)},
                       {"source", label(row.source)}});
  }
  nlohmann::json feeds = nlohmann::json::array();
  for (const KtFeedRow& row : param.feed_rows) {
    feeds.push_back({{"tool_type", row.tool_type},
                     {"min_diameter", row.min_diameter},
                     {"max_diameter", row.max_diameter},
                     {"value1", row.value1},
                     {"value2", row.value2},
                     {"source", label(row.source)}});
  }
  nlohmann::json progress = nlohmann::json::array();
  for (const KtProgress5X& entry : param.progress_5x) {
    nlohmann::json parts = nlohmann::json::array();
    for (const std::string& part : entry.parts) {
      // An empty part ends the list, so {"5X","FIN","",...} becomes ["5X","FIN"], and parts after
      // the first empty one are never output.
      if (part.empty()) break;
      parts.push_back(Utf8(part));
    }
    progress.push_back({{"parts", parts}, {"source", label(entry.source)}});
  }
  return {{"holder_rows", holders}, {"feed_rows", feeds}, {"progress_5x", progress}};
}

// A heading is printed only when it differs from the previous key's. Each heading therefore
// appears once only if Describe() returns keys grouped by block and segment. The empty starting
// heading guarantees the first key gets one.
void PrintParamKeys(const CliContext& context, const KtParam& param, SourceLabel label) {
  std::string heading;
  for (const KtParamKeyView& view : param.Describe()) {
    std::string this_heading = SegmentHeading(view);
    if (this_heading != heading) {
      heading = this_heading;
      *context.out << heading << '\n';
    }
    *context.out << "  " << view.key << " = " << Utf8(view.value) << "  [" << label(view.source) << "]\n";
  }
}

// All three segments are always printed, marked ": no rows" or ": no entries" when empty, so the
// output shape does not depend on the file.
void PrintParamRows(const CliContext& context, const KtParam& param, SourceLabel label) {
  *context.out << "[read-only] SEGMENT HOLDER" << (param.holder_rows.empty() ? ": no rows" : "") << '\n';
  for (const KtHolderRangeRow& row : param.holder_rows) {
    *context.out << "  " << Utf8(FormatHolderRow(row)) << "  [" << label(row.source) << "]\n";
  }
  *context.out << "[read-only] SEGMENT FEED" << (param.feed_rows.empty() ? ": no rows" : "") << '\n';
  for (const KtFeedRow& row : param.feed_rows) {
    *context.out << "  " << Utf8(FormatFeedRow(row)) << "  [" << label(row.source) << "]\n";
  }
  *context.out << "[read-only] SEGMENT SCHD" << (param.progress_5x.empty() ? ": no entries" : "") << '\n';
  for (const KtProgress5X& entry : param.progress_5x) {
    *context.out << "  PROGRESS-5X = " << Utf8(FormatProgress5X(entry)) << "  [" << label(entry.source) << "]\n";
  }
}

// Captures the stream pointer rather than the context, so the context's error stream must outlive
// the returned sink. An icon outside the four listed gets no word.
BatchUiPort::Sink ErrorStreamSink(const CliContext& context) {
  std::ostream* err = context.err;
  return [err](std::string_view text, MsgIcon icon, MsgButtons buttons, MsgAnswer answer) {
    const char* word = icon == MsgIcon::Error      ? "error: "
                       : icon == MsgIcon::Warning  ? "warning: "
                       : icon == MsgIcon::Question ? "question: "
                       : icon == MsgIcon::Information ? "note: "
                                                      : "";
    *err << "tarvik: " << word << text::Cp932ToUtf8(text);
    // Only for messages that offered a choice, e.g. "tarvik: question: ... [answered Yes]". Any
    // answer other than Yes, No or Cancel prints as OK.
    if (buttons != MsgButtons::Ok) {
      const char* taken = answer == MsgAnswer::Yes ? "Yes" : answer == MsgAnswer::No ? "No"
                          : answer == MsgAnswer::Cancel ? "Cancel" : "OK";
      *err << " [answered " << taken << "]";
    }
    *err << '\n';
  };
}

}  // namespace tarvik::cli
