// Backup of the registered data: the option dialog's button beside
// BKUP-FOLDER.
//
// The files of the tool folder and of the system folder (files only, no
// subfolders) are copied into "<backup folder>\YYYYMMDD\Tool" and
// "...\System", replacing files of the same name there. Every file is
// copied; an entry that is not a regular file (a socket, a device, a link to
// nothing) is not copied and named in the final message. The first copy that
// fails stops the backup with a message naming the file.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/system/param.h"
#include "platform/status.h"

namespace tarvik {

struct BackupResult {
  // 1 done, 0 stopped before copying (no backup folder, or the answer No),
  // -2 a folder or a copy failed.
  int result = 0;
  std::filesystem::path target;  // the dated folder
  int copied = 0;
  std::vector<std::filesystem::path> skipped;  // entries that are not regular files
  platform::Status failure;
};

// Asks first (the safe answer does nothing) and reports through the UI port.
// `date` gives the name of the dated folder.
BackupResult BackupRegisteredData(const KtParam& param, const std::tm& date);
// The same for today's local date.
BackupResult BackupRegisteredData(const KtParam& param);

}  // namespace tarvik
