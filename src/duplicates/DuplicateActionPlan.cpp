#include "duplicates/DuplicateActionPlan.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace cdk {

namespace {

// Groups of chosen files that hold one content: a file and the chosen files that are its twins.
class Groups final
{
public:
    explicit Groups(std::size_t count) : m_parent(count) { std::iota(m_parent.begin(), m_parent.end(), 0); }

    std::size_t find(std::size_t i)
    {
        while (m_parent[i] != i)
            i = m_parent[i] = m_parent[m_parent[i]];
        return i;
    }
    void join(std::size_t a, std::size_t b) { m_parent[find(a)] = find(b); }

private:
    std::vector<std::size_t> m_parent;
};

} // namespace

DuplicateActionPlan PlanDuplicateAction(FileAction action, const std::vector<ChosenDuplicate> &chosen)
{
    std::vector<bool> keep(chosen.size(), false);
    if (action == FileAction::Trash) {
        QHash<FileIdentity, std::size_t> byIdentity;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const platform::FileStamp &stamp = chosen[i].checked.stamp;
            byIdentity.insert({stamp.device, stamp.inode}, i);
        }
        // A group keeps a copy when one of its files has a twin outside the folder, or a twin in it
        // that is not chosen: content equal to one file's is equal to all of the group's.
        Groups groups(chosen.size());
        std::vector<bool> copyStays(chosen.size(), false);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (!chosen[i].withinFolder) {
                copyStays[i] = true;
                continue;
            }
            for (const FileIdentity &twin : chosen[i].twinsInFolder) {
                if (const auto other = byIdentity.constFind(twin); other != byIdentity.cend())
                    groups.join(i, *other);
                else
                    copyStays[i] = true;
            }
        }
        QHash<std::size_t, std::size_t> firstOfGroup; // group -> its first file by path
        QHash<std::size_t, bool> groupKeepsCopy;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const std::size_t group = groups.find(i);
            groupKeepsCopy[group] = groupKeepsCopy.value(group) || copyStays[i];
            const auto first = firstOfGroup.constFind(group);
            if (first == firstOfGroup.cend() || chosen[i].path < chosen[*first].path)
                firstOfGroup.insert(group, i);
        }
        for (auto group = firstOfGroup.cbegin(); group != firstOfGroup.cend(); ++group) {
            if (!groupKeepsCopy.value(group.key()))
                keep[group.value()] = true;
        }
    }

    DuplicateActionPlan plan;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (keep[i]) {
            plan.kept.push_back(i);
            continue;
        }
        plan.files << chosen[i].path;
        plan.checked.push_back(chosen[i].checked);
        plan.acted.push_back(i);
        plan.bytes += chosen[i].size;
    }
    return plan;
}

QString KeptLastCopiesText(std::size_t kept)
{
    return QStringLiteral("%1 files kept: the last copy of their content").arg(kept);
}

} // namespace cdk
