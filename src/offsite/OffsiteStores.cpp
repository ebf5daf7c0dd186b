// OffsiteStores: the kinds of store, by the remote each takes.
#include "offsite/OffsiteStores.h"

#include "offsite/RcloneStore.h"

namespace {

struct StoreKind {
    // Whether `remote` (trimmed) names a store of this kind.
    bool (*takes)(const QString& remote);
    QString (*problem)(const OffsiteSettings& settings);
    std::unique_ptr<OffsiteStore> (*make)(const OffsiteSettings& settings, const QString& programFolder, const QString& scratchFolder);
};

// The first kind that takes a remote is its kind; rclone, last, takes any.
const StoreKind kKinds[] = {
    {[](const QString&) { return true; }, RcloneSettingsProblem,
     [](const OffsiteSettings& settings, const QString& programFolder, const QString& scratchFolder) -> std::unique_ptr<OffsiteStore> {
         return std::make_unique<RcloneStore>(settings, programFolder, scratchFolder);
     }},
};

const StoreKind& KindOf(const QString& remote)
{
    for (const StoreKind& kind : kKinds)
        if (kind.takes(remote.trimmed()))
            return kind;
    return kKinds[std::size(kKinds) - 1];
}

} // namespace

std::unique_ptr<OffsiteStore> MakeOffsiteStore(const OffsiteSettings& settings, const QString& programFolder, const QString& scratchFolder)
{
    return KindOf(settings.remote).make(settings, programFolder, scratchFolder);
}

QString OffsiteStoreProblem(const OffsiteSettings& settings)
{
    return KindOf(settings.remote).problem(settings);
}
