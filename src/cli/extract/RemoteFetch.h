// RemoteFetch: dumpero-extract --remote, the archive downloaded from the off-site copy
// before it is restored.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

// Downloads the archive `name` from the installation's `remote` (set.dat, rclone_config)
// into a private temporary folder (0700) that `downloads` then holds, and returns the
// download's path. The archive stays encrypted there; the folder goes, with the
// download, when `downloads` does, and a stop signal removes both (StopSignals). A stop
// while rclone runs ends the download; the program then ends by that signal once
// `downloads` is gone (EndByNotedStop). Raises Failure: kSettings when the settings of
// the off-site copy cannot be used, kFailed when the download fails or was stopped.
QString FetchFromRemote(const QString& name, std::optional<QTemporaryDir>& downloads);
