/*
 * Checks how files are replaced by way of a temporary name, on the real file system. Folder is
 * tested one file at a time, where a failure comes back at once with the step and errno code.
 * FileWriter is tested with queued folders, where failures are gathered by wait() and identified
 * by the file's index. The expected codes are those of POSIX systems.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/file_writer.hpp"

namespace {

namespace fs = std::filesystem;
using tessaly::file::FailedFile;
using tessaly::file::FileWriter;
using tessaly::file::Folder;
using tessaly::file::NewFile;
using tessaly::file::ReplaceStep;

// A fresh folder of its own for each test, removed after it.
class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own source line makes the folder name distinct among the tests of this file.
        root_ =
            fs::temp_directory_path() /
            ("tessaly-file-writer-" + std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        // Clears what an interrupted earlier run may have left, since TearDown would not have run
        // then.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    [[nodiscard]] std::string at(const std::string& name) const { return (root_ / name).string(); }

    fs::path root_;
};

std::string contents(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file, so the tests
    // check absence with fs::exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    // Only a view: the string must outlive it. A temporary passed directly in a call lasts until
    // that full expression ends.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(FileWriterTest, AFolderWritesItsFilesAndReplacesWhatLiesThere) {
    std::ofstream(at("a.bin")) << "old";
    const Folder folder(root_.string());
    // The result is empty on success and holds the failure otherwise, hence EXPECT_FALSE.
    EXPECT_FALSE(folder.replace_file("a.bin", ".a.tmp", bytes_of("new")));
    EXPECT_FALSE(folder.replace_file("b.bin", ".b.tmp", bytes_of("")));
    EXPECT_EQ(contents(at("a.bin")), "new");
    EXPECT_EQ(contents(at("b.bin")), "");
    EXPECT_FALSE(fs::exists(at(".a.tmp")));
}

TEST_F(FileWriterTest, AFolderThatCannotBeOpenedFailsEachFileAtItsCreation) {
    std::ofstream(at("file")) << "";
    // The explicit length keeps the NUL inside the string; built from the literal alone it would
    // end after "a".
    const std::string nul("a\0b", 3);
    const struct {
        std::string folder;
        int code;
    } cases[] = {{at("gone"), ENOENT}, {at("file"), ENOTDIR}, {nul, EINVAL}};
    for (const auto& c : cases) {
        // Construction reports nothing when the folder cannot be opened. The error shows up in
        // each later replace_file call, as a failure of the Open step.
        const Folder folder(c.folder);
        for (const char* name : {"a.bin", "b.bin"}) {
            const auto failed = folder.replace_file(name, ".a.tmp", bytes_of("x"));
            ASSERT_TRUE(failed) << c.folder;
            EXPECT_EQ(failed->step, ReplaceStep::Open) << c.folder;
            EXPECT_EQ(failed->code, c.code) << c.folder;
        }
    }
}

TEST_F(FileWriterTest, EachStepThatFailsLeavesNoTemporaryFile) {
    // A non-empty directory under the target name lets the temporary file be written but makes the
    // final replacement fail.
    fs::create_directories(at("a.bin/inside"));
    std::ofstream(at(".taken.tmp")) << "someone's";
    const Folder folder(root_.string());
    // The step tells how far each case got. An overlong target fails only at Replace, after the
    // temporary file exists, so that file has to be removed again. An overlong or already taken
    // temporary name fails at Open, and so does a target name containing a NUL.
    const struct {
        std::string name, temporary;
        ReplaceStep step;
        int code;
    } cases[] = {
        {"a.bin", ".a.tmp", ReplaceStep::Replace, EISDIR},
        {std::string(300, 'n'), ".n.tmp", ReplaceStep::Replace, ENAMETOOLONG},
        {"b.bin", std::string(300, 't'), ReplaceStep::Open, ENAMETOOLONG},
        {"c.bin", ".taken.tmp", ReplaceStep::Open, EEXIST},
        {std::string("d\0e", 3), ".d.tmp", ReplaceStep::Open, EINVAL},
    };
    for (const auto& c : cases) {
        const auto failed = folder.replace_file(c.name, c.temporary, bytes_of("x"));
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(failed->step, c.step) << c.name;
        EXPECT_EQ(failed->code, c.code) << c.name;
    }
    EXPECT_FALSE(fs::exists(at(".a.tmp")));
    EXPECT_FALSE(fs::exists(at(".n.tmp")));
    // The temporary name was already in use, so the failed call must neither overwrite nor delete
    // that file.
    EXPECT_EQ(contents(at(".taken.tmp")), "someone's");
    EXPECT_FALSE(fs::exists(at("c.bin")));
}

TEST_F(FileWriterTest, FailuresComeInTheOrderAddedAndCountFromTheLastWait) {
    FileWriter writer(3);
    const std::string data = "data";
    const std::vector<NewFile> files = {{"1.bin", ".1.tmp", bytes_of(data)}, {"2.bin", ".2.tmp", bytes_of(data)}};
    for (int wave = 0; wave < 2; ++wave) {
        for (int f = 0; f < 10; ++f) {
            const std::string folder = at(std::to_string(wave) + "-" + std::to_string(f));
            // Folders 1, 5 and 9 are left out, so both files of each fail with ENOENT.
            if (f % 4 != 1) fs::create_directory(folder);
            writer.add(folder, files);
        }
        const std::vector<FailedFile> failures = writer.wait();
        std::vector<std::size_t> indexes;
        for (const FailedFile& failed : failures) {
            indexes.push_back(failed.index);
            EXPECT_EQ(failed.failure.code, ENOENT);
        }
        // With two files per folder, folder f holds indexes 2f and 2f + 1: folders 1, 5 and 9 give
        // 2, 3, 10, 11, 18 and 19. The second wave expects the same numbers because counting
        // restarts after wait().
        EXPECT_EQ(indexes, (std::vector<std::size_t>{2, 3, 10, 11, 18, 19}));
    }
    EXPECT_EQ(contents(at("1-8/2.bin")), "data");
}

TEST_F(FileWriterTest, AWriterWithRoomForLessThanAFolderWritesEveryFolderInTurn) {
    // Each folder brings 10000 bytes against a limit of 1, and must still be accepted and written.
    FileWriter writer(4, 1);
    const std::string data(5000, 'x');
    const std::vector<NewFile> files = {{"1.bin", ".1.tmp", bytes_of(data)}, {"2.bin", ".2.tmp", bytes_of(data)}};
    for (int f = 0; f < 40; ++f) {
        const std::string folder = at(std::to_string(f));
        if (f != 17) fs::create_directory(folder);
        writer.add(folder, files);
    }
    const std::vector<FailedFile> failures = writer.wait();
    ASSERT_EQ(failures.size(), 2U);
    // Folder 17 is the missing one, and its two files are numbers 34 and 35.
    EXPECT_EQ(failures[0].index, 34U);
    EXPECT_EQ(failures[1].index, 35U);
    for (int f = 0; f < 40; ++f) {
        if (f != 17) {
            EXPECT_EQ(contents(at(std::to_string(f) + "/2.bin")), data);
        }
    }
}

TEST_F(FileWriterTest, WhatIsQueuedIsWrittenBeforeTheWriterEndsAndCopiedWhenAdded) {
    {
        // There is no wait() in this block: the writer's destructor has to finish the queue before
        // the contents are checked.
        FileWriter writer(2);
        for (int f = 0; f < 8; ++f) {
            const std::string folder = at(std::to_string(f));
            fs::create_directory(folder);
            std::string data(static_cast<std::size_t>(f) * 1000, static_cast<char>('a' + f));
            const std::string name = std::to_string(f) + ".bin";
            const std::vector<NewFile> files = {{name, ".t", bytes_of(data)}};
            writer.add(folder, files);
            // Overwrites the source in place right after add(). A writer that kept the span
            // instead of copying would put question marks in the file, or read freed memory once
            // the iteration ends.
            data.assign(data.size(), '?');
        }
    }
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(contents(at(std::to_string(f) + "/" + std::to_string(f) + ".bin")),
                  std::string(static_cast<std::size_t>(f) * 1000, static_cast<char>('a' + f)));
    }
}

}  // namespace
