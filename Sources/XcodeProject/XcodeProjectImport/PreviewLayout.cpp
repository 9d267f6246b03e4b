/*
 * Works out which simulator families each target runs on, then builds the preview layout from
 * that. The layout makes one slot for each target with at least one family and pairs phone or pad
 * targets with watch targets. Slots and pairs are sorted separately for output, while the pairing
 * itself follows the stored order of the targets, so reordering them can change who is paired with
 * whom.
 */
#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vorlix {

using Family = Device::Family;
using Layout = ImportedXcodeProject::PreviewLayout;

// Platform names are compared in lower case, and the family numbers matter only for the iPhone
// platforms. There, no numbers gives iphone, {1, 2} gives iphone and ipad, and {2} gives ipad
// alone. Other platforms add nothing, so the result can be empty.
std::vector<Family> ImportedXcodeProject::RunnableTarget::deviceFamilies() const
{
    std::set<std::string> platforms;
    for (auto platform : supportedPlatforms) {
        for (auto& c : platform)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        platforms.insert(std::move(platform));
    }
    const std::set<int> numbers(targetedDeviceFamilies.begin(), targetedDeviceFamilies.end());
    std::vector<Family> families;
    if (platforms.contains("iphoneos") || platforms.contains("iphonesimulator")) {
        if (numbers.empty() || numbers.contains(1))
            families.push_back(Family::iphone);
        if (numbers.contains(2))
            families.push_back(Family::ipad);
    }
    if (platforms.contains("watchos") || platforms.contains("watchsimulator"))
        families.push_back(Family::watch);
    return families;
}

bool ImportedXcodeProject::RunnableTarget::runsOnPhoneOrPad() const
{
    const auto families = deviceFamilies();
    return std::any_of(families.begin(), families.end(), [](Family f) { return f == Family::iphone || f == Family::ipad; });
}

Layout ImportedXcodeProject::previewLayout() const
{
    // A slot ranks by its best family: {iphone, ipad} gives 0, {ipad} gives 1 and {watch} gives 2.
    const auto rank = [](const std::vector<Family>& families) {
        int best = 3;
        for (const auto family : families)
            best = std::min(best, family == Family::iphone ? 0 : family == Family::ipad ? 1 : family == Family::watch ? 2 : 3);
        return best;
    };
    Layout layout;
    // These point into the target list, which must stay unchanged while they are in use.
    std::vector<const RunnableTarget*> phones;
    std::vector<const RunnableTarget*> watches;
    for (const auto& target : runnableTargets) {
        auto families = target.deviceFamilies();
        if (families.empty())
            continue;
        if (target.runsOnPhoneOrPad())
            phones.push_back(&target);
        if (std::find(families.begin(), families.end(), Family::watch) != families.end())
            watches.push_back(&target);
        // The families are moved away here, so the checks that read them have to come first.
        layout.previewSlots.push_back({target.id(), target.targetName, target.bundleIdentifier, std::move(families)});
    }
    std::stable_sort(layout.previewSlots.begin(), layout.previewSlots.end(), [&](const Layout::Slot& a, const Layout::Slot& b) {
        if (const auto ra = rank(a.deviceFamilies), rb = rank(b.deviceFamilies); ra != rb)
            return ra < rb;
        return localizedStandardCompare(a.buildTargetName, b.buildTargetName) < 0;
    });

    // Each phone app in turn takes the first unpaired watch app of its scheme, else the first
    // unpaired one, so every watch app runs beside one phone app at most.
    for (const auto* phone : phones) {
        if (watches.empty())
            break;
        // With phones in schemes A and B and watches in B and A, the first phone skips to the
        // second watch and the second phone gets the first.
        auto chosen = std::find_if(watches.begin(), watches.end(), [&](const auto* watch) { return watch->schemeName == phone->schemeName; });
        if (chosen == watches.end())
            chosen = watches.begin();
        // Both identifiers are taken before the erase, which invalidates the iterator.
        layout.watchCompanionPairs.push_back({(*chosen)->id(), phone->id()});
        watches.erase(chosen);
    }
    std::stable_sort(layout.watchCompanionPairs.begin(), layout.watchCompanionPairs.end(), [](const auto& a, const auto& b) {
        if (const auto byWatch = localizedStandardCompare(a.watchTargetID, b.watchTargetID); byWatch != 0)
            return byWatch < 0;
        return localizedStandardCompare(a.phoneTargetID, b.phoneTargetID) < 0;
    });
    return layout;
}

} // namespace vorlix
