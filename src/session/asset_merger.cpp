#include "asset_merger.h"

#include "protocol.pb.h"

namespace {

// target() makes the snapshot's part when it is absent, so only a part that
// is taken is made.
template <typename Part, typename Target> bool takePart(bool present, const Part& changes, Target target)
{
    if (!present || !changes.isdirty())
        return false;
    if (changes.needcover())
        target()->CopyFrom(changes);
    else
        target()->MergeFrom(changes);
    return true;
}

} // namespace

bool AssetMerger::merge(protocol::Asset& snapshot, const protocol::Asset& answer)
{
    if (!answer.isdirty())
        return false;
    bool changed = false;
    changed |= takePart(answer.has_basicasset(), answer.basicasset(), [&] { return snapshot.mutable_basicasset(); });
    changed |= takePart(answer.has_taskasset(), answer.taskasset(), [&] { return snapshot.mutable_taskasset(); });
    changed
        |= takePart(answer.has_messageasset(), answer.messageasset(), [&] { return snapshot.mutable_messageasset(); });
    return changed;
}
