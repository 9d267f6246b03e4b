/*
 * Exercises values that are reached through a binding instead of being held directly: bindings
 * derived from an Observable, a setting kept in a UserDefaults store, and a StateOrBinding that
 * owns its value or follows a parent's. The cases mostly write at one end and read at the other,
 * then count observer calls or revisions to see which writes were told as changes. The geometry
 * helpers and the PNG conversion are checked as plain functions. Each test builds its own sources,
 * so none depends on what another left behind.
 */
#include "Foundation/Settings/UserDefaultsProperty.h"
#include "UIShared/Bindings/DerivedBindings.h"
#include "UIShared/Bindings/SettingBinding.h"
#include "UIShared/Bindings/StateOrBinding.h"
#include "UIShared/Geometry/Geometry.h"
#include "Graphics/Images/ImageData.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(DerivedBindings, ReadAndWriteThroughTheirSource)
{
    Observable<std::set<std::string>> tags;
    auto hasA = contains(Binding<std::set<std::string>>::of(tags), std::string("a"));
    hasA.set(true);
    hasA.set(true);
    EXPECT_EQ(tags.value(), (std::set<std::string> { "a" })) << "written twice, one copy";
    contains(Binding<std::set<std::string>>::of(tags), std::string("b")).set(false);
    EXPECT_EQ(tags.value(), (std::set<std::string> { "a" })) << "removing an absent element changes nothing";
    hasA.set(false);
    EXPECT_TRUE(tags.value().empty());

    struct Step {
        bool write;
        int expected;
    };
    Observable<int> selected(5);
    auto isTwo = isEqual(Binding<int>::of(selected), 2, 0);
    EXPECT_FALSE(isTwo.get());
    // The steps share one source, so their order matters. The first false finds 5, which is not 2,
    // and leaves it alone; true writes 2; the last false finds 2 and has to move away from it, to
    // the fallback 0.
    for (auto [write, expected] : { Step { false, 5 }, Step { true, 2 }, Step { false, 0 } }) {
        isTwo.set(write);
        EXPECT_EQ(selected.value(), expected) << "after writing " << write;
    }
    // The mirror image: off writes the compared value 2, and on leaves it for the fallback 7.
    auto isNotTwo = isNotEqual(Binding<int>::of(selected), 2, 7);
    isNotTwo.set(false);
    EXPECT_EQ(selected.value(), 2);
    isNotTwo.set(true);
    EXPECT_EQ(selected.value(), 7);
    isEqual(Binding<int>::of(selected), 7).set(false);
    EXPECT_EQ(selected.value(), 7) << "without a fallback, off never changes the value";
    // Off needs no fallback here, because the compared value 3 is itself the value to write.
    isNotEqual(Binding<int>::of(selected), 3).set(false);
    EXPECT_EQ(selected.value(), 3);

    Observable<std::optional<int>> maybe(3);
    // The flag says whether nullopt may pass. With false the 3 survives the write; with true,
    // further down, the same write empties the source.
    auto dropping = droppingNilWrites(Binding<std::optional<int>>::of(maybe), false);
    dropping.set(std::nullopt);
    EXPECT_EQ(maybe.value(), 3);
    dropping.set(4);
    EXPECT_EQ(maybe.value(), 4);
    droppingNilWrites(Binding<std::optional<int>>::of(maybe), true).set(std::nullopt);
    EXPECT_EQ(maybe.value(), std::nullopt);
    // The source is empty at this point, so reading gives 9 without storing it; only the set below
    // puts a value there.
    auto defaulted = defaulting(Binding<std::optional<int>>::of(maybe), 9);
    EXPECT_EQ(defaulted.get(), 9);
    defaulted.set(1);
    EXPECT_EQ(maybe.value(), 1);
}

TEST(DerivedBindings, TellOfTheirSourcesChanges)
{
    Observable<int> selected(0);
    auto isTwo = isEqual(Binding<int>::of(selected), 2, 0);
    int told = 0;
    auto subscription = isTwo.observe([&] { ++told; });
    selected.set(2);
    EXPECT_EQ(told, 1);
}

TEST(Bindings, AnObservablesOwnCountsItsRealChangesAndOthersDoNot)
{
    auto shared = std::make_shared<Observable<std::string>>("a");
    Observable<std::string> owned("a");
    for (const auto& binding : { Binding<std::string>::of(shared), Binding<std::string>::of(owned) }) {
        const auto start = binding.revision();
        ASSERT_TRUE(start.has_value());
        binding.set("a");
        EXPECT_EQ(binding.revision(), start) << "an equal value is no change";
        binding.set("b");
        EXPECT_EQ(binding.revision(), *start + 1);
        // The observer joins after "b" was written, so it hears one change while the revision has
        // moved by two. Going back to "a" counts as a change of its own and does not bring the
        // first revision back.
        int told = 0;
        const auto watch = binding.observe([&] { ++told; });
        binding.set("a");
        EXPECT_EQ(told, 1);
        EXPECT_EQ(binding.revision(), *start + 2);
        EXPECT_EQ(binding.get(), "a");
    }
    // A derived binding's source may be written differently from what was set, and a binding of
    // getter and setter cannot tell.
    Observable<int> selected(0);
    EXPECT_FALSE(isEqual(Binding<int>::of(selected), 2, 0).revision());
    EXPECT_FALSE(Binding<int>([] { return 1; }, [](int) {}).revision());
}

// The members settingBinding works with. read returns an optional, so a key without a stored value
// can be told from a stored one, and defaultValue steps in for it.
struct VolumeSetting {
    using Value = double;
    static constexpr std::string_view key = "app.vorlix.Test.Volume";
    static Value defaultValue() { return 0.5; }
    static std::optional<Value> read(const UserDefaults& d) { return readDouble<VolumeSetting>(d); }
    static void write(const Value& v, UserDefaults& d) { writeDouble<VolumeSetting>(v, d); }
};

TEST(SettingBinding, ReadsTheDefaultWritesTheStoreAndFollowsOtherWriters)
{
    auto store = UserDefaults::makeInMemory();
    auto volume = settingBinding<VolumeSetting>(store);
    EXPECT_EQ(volume.get(), 0.5);
    int told = 0;
    auto subscription = volume.observe([&] { ++told; });
    volume.set(0.8);
    EXPECT_EQ(store->doubleValue(VolumeSetting::key), 0.8);
    store->set(VolumeSetting::key, 0.2);
    EXPECT_EQ(volume.get(), 0.2);
    // One call for the write through the binding and one for the write made directly to the store.
    EXPECT_EQ(told, 2);
}

TEST(Geometry, InterpolatesUnclampedAndFindsTheNearestEdgePoint)
{
    EXPECT_EQ(lerp(10.0, 20.0, 1.5), 25.0);
    EXPECT_EQ(lerp(10.0f, 20.0f, 0.5), 15.0f);
    // QRectF takes a width and height, not a second corner: halfway between the sizes 10 and 30 is
    // 20, and between the origins 0 and 10 is 5.
    EXPECT_EQ(interpolated(QRectF(0, 0, 10, 10), QRectF(10, 10, 30, 30), 0.5), QRectF(5, 5, 20, 20));
    EXPECT_EQ(distance(QPointF(0, 0), QPointF(3, 4)), 5.0);

    struct Case {
        QPointF point;
        QPointF nearest;
    };
    const QRectF square(0, 0, 10, 10);
    // Inside the square the closest side wins: { 9, 5 } is 1 from the right and 9 from the left.
    // Outside, the point is pulled back onto the square, so { -3, -4 } ends at the corner.
    for (auto [point, nearest] : {
             Case { { 5, 5 }, { 0, 5 } }, // all four are 5 away: the first candidate wins
             Case { { 9, 5 }, { 10, 5 } },
             Case { { 5, 1 }, { 5, 0 } },
             Case { { 5, 12 }, { 5, 10 } },
             Case { { -3, -4 }, { 0, 0 } },
         })
        EXPECT_EQ(nearestPointOnEdge(square, point), nearest) << point.x() << "," << point.y();
    EXPECT_EQ(bottomTrailing(square), QPointF(10, 10));
    EXPECT_EQ(top(square), QPointF(5, 0));
    // True picks the second value, the reverse of the order in a ?: expression.
    EXPECT_EQ(select(true, 1, 2), 2);
}

TEST(ImageData, RoundTripsPNGAndRefusesWhatItCannotRead)
{
    // Unequal sides make a swap of width and height show up. PNG is lossless, so the pixel can be
    // compared exactly.
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const auto png = pngData(image);
    ASSERT_TRUE(png);
    const auto decoded = imageFromData(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(4, 3));
    EXPECT_EQ(decoded->pixelColor(1, 1), QColor(Qt::red));
    EXPECT_FALSE(pngData(QImage()));
    EXPECT_FALSE(imageFromData(Data { 1, 2, 3 }));
}

// One small view that keeps a value of its own or follows its caller's.
TEST(StateOrBinding, OwnsItsValueOrFollowsTheCallersAndCanSwitchToABinding)
{
    StateOrBinding<int> owned(1);
    int seen = 0;
    owned.setOnChange([&] { ++seen; });
    owned.setValue(2);
    EXPECT_EQ(owned.value(), 2);
    EXPECT_TRUE(owned.ownsValue());
    owned.projectedValue().set(3);
    EXPECT_EQ(owned.value(), 3) << "the projected binding writes the owned value";

    Observable<int> parent(10);
    owned.setProjectedValue(Binding<int>::of(parent));
    EXPECT_FALSE(owned.ownsValue());
    EXPECT_EQ(owned.value(), 10) << "the owned value is no longer read";
    owned.setValue(11);
    EXPECT_EQ(parent.value(), 11);
    parent.set(12);
    EXPECT_EQ(owned.value(), 12);
    // The five are 2, 3, the switch itself (the value read goes from 3 to 10), 11 written through
    // the binding and 12 written by the parent.
    EXPECT_EQ(seen, 5);

    // Without a binding the second argument becomes the owned value. With one, as in borrowed
    // below, the 4 is ignored and the parent's 12 is read.
    StateOrBinding<int> fallback(std::nullopt, 4);
    EXPECT_TRUE(fallback.ownsValue());
    EXPECT_EQ(fallback.value(), 4);
    StateOrBinding<int> borrowed(Binding<int>::of(parent), 4);
    EXPECT_EQ(borrowed.value(), 12);
}

} // namespace
} // namespace vorlix
