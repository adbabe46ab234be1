#pragma once

namespace protocol {
class Asset;
}

// Folds the changes of one poll's answer into the account snapshot.
class AssetMerger
{
public:
    AssetMerger() = delete;

    // Only a dirty answer counts, and of it only the dirty basic, task and
    // message parts, in that order: a part marked needCover replaces the
    // snapshot's part, any other is merged into it. The ticket part is never
    // taken. Returns whether a part was taken.
    static bool merge(protocol::Asset& snapshot, const protocol::Asset& answer);
};
