// Where optimized NC programs go, the NC file dialog filter, and the checks
// of the general page before a machine is saved.
//
// Output names follow SAVE-SAME-NCF (same folder), SAVE-SAME-NCN (same name),
// SAVE-NC-FOLDER, SAVE-NC-NAME and SAVE-NC-ERR. Some combinations would name
// the input program itself (no folder and the same name; an empty added
// text); an output never replaces its input, so such a name falls back to
// the input's name with "-1" added, and the check log says so.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tooling/machine.h"

namespace tarvik {

// The folder for the output of the input NC program `input_path` (a stored
// path). SAVE-NC-FOLDER "$NC/rest" is rest inside the input's folder,
// "$PROJ/rest" rest inside the folder of the open project file
// `project_file` (the input's folder when no project is open), a relative
// value is taken inside the input's folder and an absolute one as it is.
// The folder is created when missing; when that fails "フォルダ [%s] が作成
// できません。" is shown and the path is still returned. A stored path
// without a trailing separator ("." for the current folder).
std::string OutputFolder(const KtMachineGeneral& general, std::string_view input_path,
                         std::string_view project_file = {});

struct KtNcOutputNaming {
  // The output of a program with errors: SAVE-NC-ERR is added instead of
  // SAVE-NC-NAME, and the same-name setting counts as off.
  bool with_errors = false;
  // Replaces the input's extension when given (".igs", ".csv").
  std::string extension;
  // The open project file, for "$PROJ/" folders.
  std::string project_file;
};

// The stored path of the output written for the input NC program
// `input_path`:
//   same folder 1, same name 0:   folder of the input, name + added text + extension
//   same folder 0, same name 0:   OutputFolder, name + added text + extension
//   same folder 0, same name 1:   OutputFolder, name + extension
//   every other combination:      folder of the input, name + "-1" + extension
// A result that is the input file itself (compared as resolved paths) is
// replaced by the last form, with a line in the check log.
std::string NcOutputPath(const KtMachineGeneral& general, std::string_view input_path,
                         const KtNcOutputNaming& naming = {});

// True when the two OS paths name one file: the same file when both exist
// (links and case-insensitive matches followed), else the same normalised
// absolute path.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when the folder setting denotes the input program's own folder: empty,
// ".", "$NC/" and the like.
bool FolderIsInputFolder(std::string_view save_nc_folder);

// The patterns of NC-EXTENSION: "*." before the extensions, blanks and dots
// dropped, each "," becoming ";*."; "*.*" for an empty list.
std::string NcFilterPatterns(std::string_view extensions);

// The NC file dialog filter "NC File (%s)|%s|All Files (*.*)|*.*|".
std::string NcFilter(const KtMachineGeneral& general);

enum class KtSaveCheck {
  kOk,
  kGeneralTab,  // refused after a message; the dialog shows the general page
  kStay,        // a field was corrected after a message; the dialog stays open
};

// The checks of the general page before saving, each with its message:
// same folder and same name both on; no added text while the name is not
// kept (SAVE-NC-NAME then becomes "-1"); same name on with a folder that is
// the input's own folder, which would write over every input program.
KtSaveCheck ValidateMachineSave(KtMachineGeneral& general);

}  // namespace tarvik
