/*
 * Checks the logging front end, which passes a record to one installed sink if the maximum level
 * and the sink both let it through. LevelSink stands in for a real sink: it counts the questions
 * it is asked and stores what it is given. The installed sink is global state shared by the tests,
 * so LogTest clears it after each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/log.hpp"

namespace {

namespace log = tessaly::log;
using log::Level;

class LevelSink final : public log::Sink {
public:
    explicit LevelSink(Level threshold) : threshold_(threshold) {}
    bool enabled(Level level, std::string_view target) override {
        ++asked;
        // A lower number is more severe (Error 1, Warn 2, Info 3), so a threshold of Info admits
        // all three.
        return level <= threshold_ && target.starts_with("tessaly::");
    }
    void write(Level level, std::string_view target, std::string_view message) override {
        written.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(target) + " " +
                          std::string(message));
    }
    int asked = 0;
    std::vector<std::string> written;

private:
    Level threshold_;
};

class LogTest : public ::testing::Test {
protected:
    // Sinks are locals of the test bodies, and the logger must not keep a pointer to one into the
    // next test.
    void TearDown() override { log::set_sink(nullptr); }
};

TEST_F(LogTest, NothingIsEnabledWithoutASink) {
    int built = 0;
    // Given a callable instead of text, the logger runs it only for a record that will be written.
    log::warn("tessaly::x", [&] {
        ++built;
        return std::string("never");
    });
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(log::enabled(Level::Error, "tessaly::x"));
}

TEST_F(LogTest, TheSinkDecidesPerLevelAndTarget) {
    LevelSink sink(Level::Info);
    log::set_sink(&sink);
    log::error("tessaly::a", "e");
    log::warn("tessaly::a", std::string("w"));
    log::info("tessaly::a::b", "i");
    log::debug("tessaly::a", "d");
    log::trace("tessaly::a", "t");
    log::warn("other", "o");
    EXPECT_EQ(sink.written, (std::vector<std::string>{"1 tessaly::a e", "2 tessaly::a w", "3 tessaly::a::b i"}));
    EXPECT_TRUE(log::enabled(Level::Info, "tessaly::a"));
    EXPECT_FALSE(log::enabled(Level::Debug, "tessaly::a"));
}

TEST_F(LogTest, MessagesAreBuiltOnlyWhenWanted) {
    LevelSink sink(Level::Warn);
    log::set_sink(&sink);
    int built = 0;
    const auto make = [&] {
        ++built;
        return "n=" + std::to_string(built);
    };
    log::debug("tessaly::a", make);
    log::warn("tessaly::a", make);
    // The debug call was refused before make ran, so the warning is the first build and reads n=1.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(sink.written, std::vector<std::string>{"2 tessaly::a n=1"});
}

TEST_F(LogTest, TheMaximumLevelStopsRecordsBeforeTheSink) {
    LevelSink sink(Level::Trace);
    log::set_sink(&sink, Level::Warn);
    log::info("tessaly::a", "i");
    log::warn("tessaly::a", "w");
    // One question, not two: the Info record fails the maximum level of Warn without reaching
    // enabled().
    EXPECT_EQ(sink.asked, 1);
    EXPECT_EQ(sink.written, std::vector<std::string>{"2 tessaly::a w"});
}

TEST_F(LogTest, RemovingTheSinkStopsRecords) {
    LevelSink sink(Level::Trace);
    log::set_sink(&sink);
    log::set_sink(nullptr);
    log::error("tessaly::a", "e");
    EXPECT_EQ(sink.asked, 0);
    EXPECT_TRUE(sink.written.empty());
}

}  // namespace
