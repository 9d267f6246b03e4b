#pragma once

#include "Simulator/Models/Device.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// How far a container walk goes: past that depth or that many entries (the user's home, say,
// or a project's package folder) the walk stops and keeps the containers it found by then.
struct ContainerWalkLimits {
    std::intptr_t depth = 32;
    std::size_t entries = 100'000;
};

// An existing Xcode project or workspace opened in place of a generated project, with the
// application targets that can be built and run from it.
struct ImportedXcodeProject {
    // A project or workspace bundle. Equal by case and by path text: a folder written with and
    // without a trailing slash is two containers.
    struct Container {
        enum class Kind { xcodeProject, xcworkspace };
        Kind kind;
        std::filesystem::path path;

        static Container xcodeProject(std::filesystem::path path) { return {Kind::xcodeProject, std::move(path)}; }
        static Container xcworkspace(std::filesystem::path path) { return {Kind::xcworkspace, std::move(path)}; }
        const std::filesystem::path& url() const { return path; }
        bool operator==(const Container& other) const
        {
            return kind == other.kind && path.native() == other.path.native();
        }
    };

    struct RunnableTarget {
        Container container;
        std::string schemeName;
        std::string targetName;
        std::string bundleIdentifier;
        std::string fullProductName;
        std::string productType;
        std::vector<std::string> supportedPlatforms;
        std::vector<int> targetedDeviceFamilies;
        std::optional<std::string> deploymentTarget;

        // Container path, scheme and target joined with "::"; computed, never stored.
        std::string id() const;
        // The kinds of simulator it is previewed on, in the order iphone, ipad, watch.
        std::vector<Device::Family> deviceFamilies() const;
        bool runsOnPhoneOrPad() const;
        bool operator==(const RunnableTarget&) const = default;
    };

    struct ContainerDiscoveryCandidate {
        Container container;
        std::intptr_t relativeDepth = 0;
        bool operator==(const ContainerDiscoveryCandidate&) const = default;
    };

    // Which targets get a live preview, on which devices, and which watch app runs beside which
    // phone app.
    struct PreviewLayout {
        struct Slot {
            std::string targetID;
            std::string buildTargetName;
            std::string bundleIdentifier;
            std::vector<Device::Family> deviceFamilies;
            bool operator==(const Slot&) const = default;
        };
        struct WatchCompanionPair {
            std::string watchTargetID;
            std::string phoneTargetID;
            bool operator==(const WatchCompanionPair&) const = default;
        };
        std::vector<Slot> previewSlots; // "slots" is a Qt keyword
        std::vector<WatchCompanionPair> watchCompanionPairs;
        bool operator==(const PreviewLayout&) const = default;
    };

    std::filesystem::path rootURL;
    std::vector<RunnableTarget> runnableTargets;

    PreviewLayout previewLayout() const;

    bool operator==(const ImportedXcodeProject&) const = default;

    std::optional<RunnableTarget> defaultRunnableTarget() const;
    // By identifier, then target name, then scheme name; the first hit of each pass.
    std::optional<RunnableTarget> runnableTarget(std::string_view key) const;
    // The distinct containers of the targets, in Finder order of their bundle names.
    std::vector<Container> containers() const;

    // Every container at or below a chosen path, nearest first; throws
    // XcodeProjectImportError (projectContainerNotFound) when there is none.
    static std::vector<ContainerDiscoveryCandidate> discoverContainerCandidates(const std::filesystem::path& url);
    static std::vector<Container> discoverContainers(const std::filesystem::path& url);
    using WalkLimits = ContainerWalkLimits;
    // Every container below a folder, in candidate order, possibly none; never fails. Symbolic
    // links are neither entered nor taken as containers, so the walk stays inside the folder.
    // The walk goes level by level and stops at the limits with the containers found by then.
    static std::vector<ContainerDiscoveryCandidate> collectContainerCandidates(const std::filesystem::path& root,
                                                                               WalkLimits limits = ContainerWalkLimits());
};

// Hashing over the same fields equality reads, for containers used as set members.
struct ContainerHash {
    std::size_t operator()(const ImportedXcodeProject::Container& container) const;
};

} // namespace vorlix
