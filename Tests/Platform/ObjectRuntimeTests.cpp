/*
 * Exercises the object runtime through one small class: defining it in a module, loading that
 * module, looking up its methods and keys, calling them with checked arguments, and bending the
 * answers with a fault plan. The runtime is reached through static calls and keeps its state
 * between them, so the fixture resets it around each test. A class or function is first defined in
 * a module and becomes visible to the program once that module is loaded. Fault plans are set
 * after the definitions they alter.
 */
#include "Platform/ObjectRuntime/ObjectRuntime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vorlix {
namespace {

constexpr std::string_view module = "RuntimeTests";

// Registers the class without loading its module. The returned reference works at once for making
// instances and finding methods, so tests that do not look the class up by name never load the
// module.
RtClassRef defineCounter()
{
    return ObjectRuntime::defineClass(module, "TestCounter", "", [](RtClass& cls) {
        cls.addKey("count");
        // A computed key: it reads the instance's count at each read, so a count of 4 gives 8. The
        // at() call throws if the instance was made without a count.
        cls.addKey("doubled", [](const RtInstance& self) -> RtValue { return *self.properties.at("count").as<std::int64_t>() * 2; });
        // The three kinds pair with the selector's three colons. The body uses just the first
        // argument, so 4 gives 5 whatever object and error slot come with it.
        cls.addInstanceMethod("add:to:error:", { RtKind::int64, RtKind::object, RtKind::errorSlot },
            [](const RtValue&, Selector, std::span<const RtValue> arguments) -> RtValue { return *arguments[0].as<std::int64_t>() + 1; });
        // A class method's receiver is the class itself, hence the cast to RtClassRef before an
        // instance with a count of 3 is made from it.
        cls.addClassMethod("make", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            return ObjectRuntime::makeInstance(*receiver.as<RtClassRef>(), { { "count", 3 } });
        });
    });
}

class ObjectRuntimeTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps definitions and faults from passing between tests, including
    // to tests outside this fixture.
    void SetUp() override { ObjectRuntime::reset(); }
    void TearDown() override { ObjectRuntime::reset(); }
};

TEST_F(ObjectRuntimeTest, SelectorsAreMadeOnceAndCountTheirArguments)
{
    // One name is joined at run time, so equality has to rest on the text and not on a shared
    // literal.
    EXPECT_EQ(Selector::named("add:to:error:"), Selector::named(std::string("add:") + "to:error:"));
    // Equal addresses show that both lookups give the same stored name, not two equal copies.
    EXPECT_EQ(&Selector::named("load").name(), &Selector::named("load").name());
    EXPECT_FALSE(Selector::named("load") == Selector::named("load:"));
    EXPECT_EQ(Selector::named("add:to:error:").arity(), 3u);
    EXPECT_EQ(Selector::named("load").arity(), 0u);
}

TEST_F(ObjectRuntimeTest, AModulesClassesAreVisibleOnlyOnceItIsLoadedAndNotWhenRemoved)
{
    // Defining is not loading: the module is known, yet the class name finds nothing until
    // loadModule runs.
    defineCounter();
    EXPECT_EQ(ObjectRuntime::classNamed("TestCounter"), nullptr);
    EXPECT_TRUE(ObjectRuntime::hasModule(module));
    ObjectRuntime::loadModule(module);
    const auto cls = ObjectRuntime::classNamed("TestCounter");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(ObjectRuntime::respondsToSelector(cls, Selector::named("make")));
    EXPECT_FALSE(ObjectRuntime::respondsToSelector(cls, Selector::named("add:to:error:")));
    // The class is passed as the receiver because make is a class method.
    const RtValue counter = callImp(*ObjectRuntime::classMethod(cls, Selector::named("make")), cls, Selector::named("make"));
    EXPECT_TRUE(ObjectRuntime::respondsToSelector(counter, Selector::named("add:to:error:")));
    EXPECT_TRUE(ObjectRuntime::respondsToSelector(counter, Selector::named("valueForKey:")));
    EXPECT_FALSE(ObjectRuntime::respondsToSelector(RtValue(), Selector::named("valueForKey:")));

    // The faults arrive while the test still holds the class and an instance. Both stay usable,
    // but lookups through the runtime now behave as if the class and the method were gone.
    ObjectRuntime::setFaults({ .removedClasses = { "TestCounter" }, .removedSelectors = { { "TestCounter", "add:to:error:" } } });
    EXPECT_EQ(ObjectRuntime::classNamed("TestCounter"), nullptr);
    EXPECT_FALSE(ObjectRuntime::respondsToSelector(counter, Selector::named("add:to:error:")));
    EXPECT_EQ(ObjectRuntime::instanceMethod(cls, Selector::named("add:to:error:")), nullptr);
    EXPECT_FALSE(ObjectRuntime::methodForSelector(counter, Selector::named("add:to:error:")));
}

TEST_F(ObjectRuntimeTest, ACallWithTheWrongArgumentsIsRejectedBeforeItRuns)
{
    const auto cls = defineCounter();
    const RtValue counter = ObjectRuntime::makeInstance(cls, { { "count", 1 } });
    const Selector add = Selector::named("add:to:error:");
    const Imp& imp = *cls->instanceMethod(add);
    RtErrorSlot slot;
    EXPECT_EQ(*callImp(imp, counter, add, 4, counter, &slot).as<std::int64_t>(), 5);
    // Nil stands for an object, never for a number or the error slot.
    EXPECT_EQ(*callImp(imp, counter, add, 4, RtValue(), &slot).as<std::int64_t>(), 5);

    // Each row departs from the accepted call above. The lambdas capture locals by reference and
    // are run in the loop below, while those locals are still alive.
    const std::vector<std::pair<std::string, std::function<void()>>> table = {
        { "too few", [&] { callImp(imp, counter, add, 4, counter); } },
        { "too many", [&] { callImp(imp, counter, add, 4, counter, &slot, 5); } },
        { "text for a number", [&] { callImp(imp, counter, add, "4", counter, &slot); } },
        { "real for a number", [&] { callImp(imp, counter, add, 4.0, counter, &slot); } },
        { "nil for a number", [&] { callImp(imp, counter, add, RtValue(), counter, &slot); } },
        { "nil for the error slot", [&] { callImp(imp, counter, add, 4, counter, RtValue()); } },
        { "another selector", [&] { callImp(imp, counter, Selector::named("load"), 4, counter, &slot); } },
    };
    for (const auto& [name, call] : table) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), std::logic_error);
    }
    // A declaration whose kinds do not match its selector is caught where it is written.
    RtClass broken("TestBroken", nullptr);
    // Two colons against one kind: adding the method throws, so the empty body is never reached.
    EXPECT_THROW(broken.addInstanceMethod("two:args:", { RtKind::int64 }, {}), std::logic_error);
}

TEST_F(ObjectRuntimeTest, KeyReadsRaiseForUnknownKeysAndFollowTheFaultPlan)
{
    const auto cls = defineCounter();
    const RtValue counter = ObjectRuntime::makeInstance(cls, { { "count", 4 } });
    EXPECT_EQ(*ObjectRuntime::valueForKey(counter, "count").as<std::int64_t>(), 4);
    EXPECT_EQ(*ObjectRuntime::valueForKey(counter, "doubled").as<std::int64_t>(), 8);
    // The key is declared on the class but this instance has no value for it, which reads as nil.
    // Only an undeclared key such as "missing" raises.
    EXPECT_TRUE(ObjectRuntime::valueForKey(ObjectRuntime::makeInstance(cls), "count").isNil());
    try {
        ObjectRuntime::valueForKey(counter, "missing");
        FAIL() << "no exception";
    } catch (const RtException& exception) {
        EXPECT_EQ(exception.name(), "NSUnknownKeyException");
    }

    // A key fault without a value answers nil, and one with a value answers that value in place of
    // the stored or computed one. The type need not match: "doubled" turns from the number 8 into
    // text.
    ObjectRuntime::setFaults({ .keys = { { .className = "TestCounter", .key = "count" },
                                   { .className = "TestCounter", .key = "doubled", .value = RtValue("eight") } } });
    EXPECT_TRUE(ObjectRuntime::valueForKey(counter, "count").isNil());
    EXPECT_EQ(*ObjectRuntime::valueForKey(counter, "doubled").as<std::string>(), "eight");
}

TEST_F(ObjectRuntimeTest, CallFaultsAnswerNilOrAnErrorForTheirFirstCalls)
{
    const auto cls = defineCounter();
    const RtValue counter = ObjectRuntime::makeInstance(cls);
    const Selector add = Selector::named("add:to:error:");
    const Imp& imp = *cls->instanceMethod(add);
    // Two entries for the same selector are used up in order, one call each. The first call gets
    // nil and an error, the second gets nil alone, and the third reaches the real method, where 1
    // gives 2.
    ObjectRuntime::setFaults({ .calls = {
                                   { .className = "TestCounter", .selector = add.name(), .answer = RuntimeFaults::Answer::errorOut,
                                       .error = RtError("com.example", 7, "no"), .remaining = 1 },
                                   { .className = "TestCounter", .selector = add.name(), .remaining = 1 },
                               } });
    ObjectRuntime::recordSends();
    RtErrorSlot slot;
    EXPECT_TRUE(callImp(imp, counter, add, 1, RtValue(), &slot).isNil());
    ASSERT_TRUE(slot.error);
    EXPECT_EQ(slot.error->domain(), "com.example");
    EXPECT_EQ(slot.error->code(), 7);
    // A fresh slot, so the first call's error cannot be mistaken for one from the second.
    RtErrorSlot second;
    EXPECT_TRUE(callImp(imp, counter, add, 1, RtValue(), &second).isNil());
    EXPECT_FALSE(second.error);
    EXPECT_EQ(*callImp(imp, counter, add, 1, RtValue(), &second).as<std::int64_t>(), 2);
    // Calls answered by a fault are recorded too: two faulted and one real make three.
    EXPECT_EQ(ObjectRuntime::sends().size(), 3u);
}

} // namespace
} // namespace vorlix

namespace vorlix {
namespace {

TEST_F(ObjectRuntimeTest, FunctionsAreFoundByNameInTheirModulesImageOrOnceLoadedInTheProgram)
{
    ObjectRuntime::defineFunction(module, "TestSum", { RtKind::int64, RtKind::array },
        [](std::span<const RtValue> arguments) -> RtValue { return *arguments[0].as<std::int64_t>() + 1; });
    // The process ID in the name keeps test processes running at the same time out of each other's
    // files.
    const auto scratch = std::filesystem::temp_directory_path() / ("object-runtime-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the path is handed to openImage.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(scratch / name) << text;
        return scratch / name;
    };

    // Not loaded: the program does not see it, and only a module's manifest opens as its image.
    EXPECT_FALSE(ObjectRuntime::lookupSymbol(ObjectRuntime::runningProgram(), "TestSum"));
    // The refusals cover a path with no file and two manifests in the accepted form that name
    // modules other than the one defined here.
    EXPECT_FALSE(ObjectRuntime::openImage(scratch / "missing"));
    EXPECT_FALSE(ObjectRuntime::openImage(write("other", "vorlix-standin-framework NoSuchModule 1\n")));
    EXPECT_FALSE(ObjectRuntime::openImage(write("root", "vorlix-standin-framework Foundation 1\n")));
    const auto image = ObjectRuntime::openImage(write("image", std::string("vorlix-standin-framework ") + std::string(module) + " 1\n"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->module, std::string(module));
    EXPECT_FALSE(ObjectRuntime::lookupSymbol(*image, "NoSuchFunction"));
    const auto sum = ObjectRuntime::lookupSymbol(*image, "TestSum");
    ASSERT_TRUE(sum);
    EXPECT_EQ(*callFunction(*sum, std::int64_t(41), RtValue::Array {}).as<std::int64_t>(), 42);
    // Functions check their arguments as methods do: a missing array or a real in place of an
    // integer throws before the body runs.
    EXPECT_THROW(callFunction(*sum, std::int64_t(41)), std::logic_error);
    EXPECT_THROW(callFunction(*sum, 1.5, RtValue::Array {}), std::logic_error);
    // Opening the image loaded the module, so the program sees it too.
    EXPECT_TRUE(ObjectRuntime::lookupSymbol(ObjectRuntime::runningProgram(), "TestSum"));
    // The function is loaded by now, but an image finds only its own module's functions.
    EXPECT_FALSE(ObjectRuntime::lookupSymbol(RtImage { "OtherModule" }, "TestSum"));

    // The image was opened before the fault was set, and the lookup through it still fails, so
    // removal applies at each lookup.
    ObjectRuntime::setFaults({ .removedFunctions = { "TestSum" } });
    EXPECT_FALSE(ObjectRuntime::lookupSymbol(*image, "TestSum"));
    std::filesystem::remove_all(scratch);
}

} // namespace
} // namespace vorlix
