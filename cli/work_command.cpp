// tarvik work: create works and look into work files.
//
//   tarvik work create box --size X Y Z [--origin X Y Z] --pitch P OUT.zmp
//   tarvik work create cylinder --diameter D --height H [--origin X Y Z] --pitch P OUT.zmp
//   tarvik work info FILE [--json]
//
// The origin is the lowest corner of the box (of the cylinder's bounding
// box). An existing OUT is kept unless --force is given. --material names
// the material; with --materials FILE.mtr its six coefficients come from
// that material table (else they are 1).
#include <CLI/CLI.hpp>

#include <map>

#include "cli/command.h"
#include "cli/json_output.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/number.h"
#include "core/ui_port.h"
#include "tooling/material.h"
#include "work/work_create.h"

namespace tarvik::cli {
namespace {

// The batch port, but a question is answered Yes/OK when the user said so
// on the command line.
class CliUiPort : public BatchUiPort {
 public:
  explicit CliUiPort(bool assume_yes) : assume_yes_(assume_yes) {}
  // Message boxes with more than an OK button are answered affirmatively when assume_yes is set.
  MsgAnswer Message(std::string_view text, MsgButtons buttons, MsgIcon icon, MsgAnswer safe_answer,
                    std::string_view caption = {}) override {
    // With assume_yes (from --force), OkCancel is answered Ok and every other multi-button
    // question Yes. Without it, and for a plain Ok, the batch port's handling applies.
    if (assume_yes_ && buttons != MsgButtons::Ok) {
      return buttons == MsgButtons::OkCancel ? MsgAnswer::Ok : MsgAnswer::Yes;
    }
    return BatchUiPort::Message(text, buttons, icon, safe_answer, caption);
  }

 private:
  bool assume_yes_;
};

// Fixed notation with three decimals, used for every length in the text report.
std::string Real(double value) { return text::FormatFixed(value, 3); }

class WorkCommand : public Command {
 public:
  const char* name() const override { return "work"; }
  const char* summary() const override { return "Create a box or cylinder work, or show what a work file holds"; }

  void Configure(CLI::App& app) override {
    // Exactly one of "create" or "info" must be given, and create needs exactly one shape.
    app.require_subcommand(1, 1);
    CLI::App* create = app.add_subcommand("create", "Create a new work file (.zmp)");
    create->require_subcommand(1, 1);
    CLI::App* box = create->add_subcommand("box", "A box of material");
    box->add_option("--size", size_, "Size in X, Y and Z (mm)")->expected(3)->required();
    CLI::App* cylinder = create->add_subcommand("cylinder", "A cylinder standing on its base");
    cylinder->add_option("--diameter", diameter_, "Diameter (mm)")->required();
    cylinder->add_option("--height", height_, "Height (mm)")->required();
    // Both shapes write into the same members. Only one shape can run, so its values are the only
    // ones set.
    for (CLI::App* shape : {box, cylinder}) {
      shape->add_option("--origin", origin_, "Lowest corner X Y Z (default 0 0 0)")->expected(3);
      shape->add_option("--pitch", pitch_, "Node pitch (mm)")->required();
      shape->add_option("--material", material_, "Material name written into the work");
      // The parser rejects --materials unless --material is also given.
      shape->add_option("--materials", materials_file_, "Material table (.mtr) that gives the coefficients")
          ->needs(shape->get_option("--material"));
      shape->add_flag("--force", force_, "Replace an existing file");
      shape->add_option("out", out_, "The work file to write")->required();
    }
    // The callbacks record which leaf subcommand ran, because Run sees only the members.
    box->callback([this] { action_ = kBox; });
    cylinder->callback([this] { action_ = kCylinder; });
    CLI::App* info = app.add_subcommand("info", "Show the header, height range and node classes of a work");
    // info reuses out_ as its input path.
    info->add_option("file", out_, "A work file (.zmp, or the legacy .GSO)")->required();
    info->callback([this] { action_ = kInfo; });
  }

  // Any action other than kInfo is a create.
  int Run(CliContext& context) override { return action_ == kInfo ? Info(context) : Create(context); }

 private:
  enum Action { kBox, kCylinder, kInfo };

  int Create(CliContext& context) {
    WorkCreateRequest request;
    // The request carries both box and cylinder fields; only the one picked by shape is relevant.
    request.shape = action_ == kCylinder ? WorkCreateRequest::kCylinder : WorkCreateRequest::kBox;
    request.xr = origin_[0];
    request.yr = origin_[1];
    request.zr = origin_[2];
    // size_ is filled only by the box's --size, so a cylinder leaves the box sizes at their
    // request defaults.
    if (size_.size() == 3) {
      request.sx = size_[0];
      request.sy = size_[1];
      request.sz = size_[2];
    }
    request.diameter = diameter_;
    request.height = height_;
    request.pitch = pitch_;
    // The name is stored in CP932. A name with no CP932 form is a usage error, not a file failure.
    std::optional<std::string> material = text::TryUtf8ToCp932(material_);
    if (!material) {
      context.Error("the material name holds characters that have no CP932 form");
      return kExitUsage;
    }
    request.material_name = *material;
    // Without --materials the coefficients stay at the request's defaults.
    if (!materials_file_.empty()) {
      KtMaterialTable table;
      if (!table.LoadFile(materials_file_)) {
        context.Error(materials_file_ + ": the material table cannot be read");
        return kExitFailure;
      }
      // The lookup uses the CP932 name, while the error message shows the name as the user typed
      // it.
      const KtMaterial* found = table.FindMaterial(*material);
      if (found == nullptr) {
        context.Error(materials_file_ + ": no material named " + material_);
        return kExitFailure;
      }
      request.coefficients = {found->feed0, found->feed1, found->feed2, found->feed3, found->feed4, found->spin};
    }
    std::filesystem::path out(out_);
    // The port is installed for the scope of CreateWorkFile. Questions asked while writing, such
    // as replacing an existing file, get Yes only with --force.
    CliUiPort port(force_);
    ScopedUiPort scope(port);
    // A bare file name writes into the current folder: "a.zmp" becomes folder "." and file
    // "a.zmp".
    std::filesystem::path folder = out.parent_path().empty() ? std::filesystem::path(".") : out.parent_path();
    return CreateWorkFile(request, folder, out.filename().string()) ? kExitOk : kExitFailure;
  }

  int Info(CliContext& context) {
    KtZmap2 work;
    std::filesystem::path path(out_);
    // The extension is compared ignoring case, so both .GSO and .gso load through the legacy
    // reader.
    bool legacy = text::EqualsIgnoreAsciiCase(path.extension().string(), ".gso");
    if (!(legacy ? work.LoadLegacy(path) : work.LoadData(path))) {
      context.Error(out_ + ": " + work.error());
      return kExitFailure;
    }
    // A std::map keeps the class counts sorted by class number in both outputs.
    std::map<int, long long> classes;
    float low = 0;
    float high = 0;
    long long material = 0;
    // Every node is counted in its class, but code 0 nodes are left out of the height range. The
    // first node with material seeds low and high, because material is still 0 then. For example,
    // heights 5, 2 and 7 give low 2, high 7 and material 3.
    for (long long n = 0; n < work.node_count(); ++n) {
      std::uint16_t code = work.codes()[n];
      ++classes[NodeClass(code)];
      if (code == 0) continue;
      float z = work.heights()[n];
      low = material == 0 ? z : std::min(low, z);
      high = material == 0 ? z : std::max(high, z);
      ++material;
    }
    auto coefficients = work.coefficients();
    auto centre = work.turn_centre();
    std::string material_name = text::Cp932ToUtf8(work.material_name());
    if (context.json) {
      nlohmann::json class_counts = nlohmann::json::object();
      for (const auto& [node_class, count] : classes) class_counts[std::to_string(node_class)] = count;
      nlohmann::json result = {
          {"file", out_},
          {"nx", work.nx()},
          {"ny", work.ny()},
          {"pitch", {work.pitch_x(), work.pitch_y()}},
          {"origin", {work.origin_x(), work.origin_y()}},
          {"bottom_z", work.bottom_z()},
          {"base_z", work.base_z()},
          {"top_z", work.top_z()},
          {"material", material_name},
          {"coefficients", coefficients},
          {"turn_over", {{"state", work.turn_over_state()}, {"centre", centre}}},
          {"five_axis_state", work.five_axis_state()},
          {"code_mode", work.code_mode()},
          {"default_code", work.default_code()},
          {"nodes_with_material", material},
          {"height_range", material > 0 ? nlohmann::json{low, high} : nlohmann::json(nullptr)},
          {"node_classes", class_counts},
      };
      PrintJson(context, result);
      return kExitOk;
    }
    std::ostream& out = *context.out;
    out << out_ << (legacy ? ": legacy work file\n" : ": work file\n");
    out << "  grid:         " << work.nx() << " x " << work.ny() << " nodes\n";
    out << "  pitch:        " << Real(work.pitch_x()) << " x " << Real(work.pitch_y()) << '\n';
    out << "  origin:       " << Real(work.origin_x()) << ", " << Real(work.origin_y()) << '\n';
    out << "  bottom/base/top Z: " << Real(work.bottom_z()) << " / " << Real(work.base_z()) << " / "
        << Real(work.top_z()) << '\n';
    out << "  material:     " << (material_name.empty() ? "(none)" : material_name) << " (coefficients";
    // Coefficients print with four decimals, one after another inside the parentheses.
    for (float c : coefficients) out << ' ' << text::FormatFixed(c, 4);
    out << ")\n";
    // Any nonzero turn-over state reads "yes".
    out << "  turn-over:    " << (work.turn_over_state() != 0 ? "yes" : "no") << " (centre " << Real(centre[0])
        << ", " << Real(centre[1]) << ", " << Real(centre[2]) << ")\n";
    out << "  five-axis:    state " << work.five_axis_state() << '\n';
    if (material > 0) {
      out << "  heights:      " << Real(low) << " .. " << Real(high) << " over " << material
          << " nodes with material\n";
    } else {
      out << "  heights:      no node holds material\n";
    }
    out << "  node classes:";
    for (const auto& [node_class, count] : classes) out << "  " << node_class << ": " << count;
    out << '\n';
    return kExitOk;
  }

  // Run dispatches on this value, which the subcommand callbacks set.
  Action action_ = kInfo;
  std::vector<double> size_;
  std::vector<double> origin_{0, 0, 0};
  double diameter_ = 0;
  double height_ = 0;
  double pitch_ = 0;
  std::string material_;
  std::string materials_file_;
  bool force_ = false;
  std::string out_;
};

}  // namespace

// Each call builds a fresh command with default options.
std::unique_ptr<Command> MakeWorkCommand() { return std::make_unique<WorkCommand>(); }

}  // namespace tarvik::cli
