// OffsiteStores: which kind of store the `remote` setting names, its refusals of the
// settings, and the store itself.
#pragma once

#include "offsite/OffsiteSettings.h"
#include "offsite/OffsiteStore.h"

#include <memory>

// Every remote is an rclone remote ("name:path") today; a kind of its own (a scheme
// rclone does not read, say) is one more row of the table in OffsiteStores.cpp.
//
//     const std::unique_ptr<OffsiteStore> store = MakeOffsiteStore(settings, programFolder, workFolder);
//     OffsiteCopy offsite(settings, *store);

// The store `settings.remote` names. `scratchFolder` (ending in "/") takes what the
// store writes while it runs (rclone's listings).
std::unique_ptr<OffsiteStore> MakeOffsiteStore(const OffsiteSettings& settings, const QString& programFolder, const QString& scratchFolder);

// Empty when that kind of store can take `settings` (whose `remote` is not empty);
// otherwise why not, naming the setting.
QString OffsiteStoreProblem(const OffsiteSettings& settings);
