// A page of several MiB, objects of every decoded class on it, taken through
// everything a page goes through: loaded from bytes and from a file, every
// object decoded and checked, its references indexed, written back. Its buffer
// is of the size that is a mapping of its own in plain builds and comes from
// the allocator, between guard zones, in sanitized ones: there any read past
// the page's end is caught.

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logic_builder.hpp"
#include "object_builder.hpp"
#include "page_builder.hpp"
#include "physics_builder.hpp"
#include "resource/prp/object_checks.hpp"
#include "resource/prp/page_set.hpp"
#include "resource/prp/page_writer.hpp"
#include "util/parallel.hpp"

namespace tessaly::testing {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::uint32_t kTextures = 4;  // 1024 by 1024 DXT5, 1 MiB each
constexpr std::uint32_t kProps = 300;  // 8 objects each, of every class with a view
constexpr std::uint32_t kPropObjects = 8;
constexpr std::uint32_t kReferencesPerProp = 13;

// The key of the object at place `n` (from 0) of the page, as well_formed numbers it.
KeyRef key_of(const std::vector<ObjDef>& planned, std::uint32_t n) {
    return KeyRef{.name = planned[n].name, .class_type = planned[n].class_type, .object_id = n + 1};
}

ByteVec responder(const KeyRef& self, const KeyRef& script) {
    const ByteVec timer =
        cat({MsgFields{.receivers = {script}}.encode(), Blob().u32(1).u32(std::bit_cast<std::uint32_t>(2.5f)).bytes()});
    return ResponderFields{.self = self, .states = {StateFields{.commands = {CmdFields{0x024F, timer, 0x04}}}}}
        .encode();
}

// The textures, then per prop: its scene object, material, two layers, Python file
// modifier, responder, physical and sound, all naming each other on the page.
std::vector<ObjDef> large_page_objects() {
    std::vector<ObjDef> objects;
    for (std::uint32_t t = 0; t < kTextures; ++t) {
        objects.push_back({"tex_" + std::to_string(t) + "*1#0.hsm", 0x0004, {}});
    }
    for (std::uint32_t p = 0; p < kProps; ++p) {
        const std::string name = "Prop_" + std::to_string(p);
        for (auto [suffix, class_type] : std::vector<std::pair<std::string, std::uint16_t>>{{"", 0x0001},
                                                                                            {"_Mat", 0x0007},
                                                                                            {"_Base", 0x0006},
                                                                                            {"_Detail", 0x0006},
                                                                                            {"_Script", 0x00A2},
                                                                                            {"_Resp", 0x007C},
                                                                                            {"_Phys", 0x003F},
                                                                                            {"_Sound", 0x0096}}) {
            objects.push_back({name + suffix, class_type, {}});
        }
    }
    for (std::uint32_t t = 0; t < kTextures; ++t) {
        objects[t].data = MipmapFields{.self = key_of(objects, t),
                                       .width = 1024,
                                       .height = 1024,
                                       .pixels = Blob().fill(MiB, static_cast<std::uint8_t>(0x31 + t)).bytes()}
                              .encode();
    }
    const std::vector<Vec3> hull = ring(64, 2.0f, 0.0f);
    for (std::uint32_t p = 0; p < kProps; ++p) {
        const std::uint32_t at = kTextures + p * kPropObjects;
        const auto key = [&](std::uint32_t part) { return key_of(objects, at + part); };
        const KeyRef texture = key_of(objects, p % kTextures);
        objects[at].data =
            SceneObjectFields{.self = key(0), .simulation = key(6), .audio = key(7), .modifiers = {key(4), key(5)}}
                .encode();
        objects[at + 1].data = MaterialFields{.self = key(1), .layers = {key(2), key(3)}}.encode();
        objects[at + 2].data = LayerFields{.self = key(2), .texture = texture}.encode();
        objects[at + 3].data = LayerFields{.self = key(3), .underlay = key(2), .texture = texture}.encode();
        objects[at + 4].data = PythonFileModFields{.self = key(4),
                                                   .python_file = "xProp",
                                                   .receivers = {key(5)},
                                                   .params = {{1, 5, param_key(key(0))}, {2, 4, param_string("kOn")}}}
                                   .encode();
        objects[at + 5].data = responder(key(5), key(4));
        objects[at + 6].data = PhysicalFields{.self = key(6),
                                              .bounds = 3,
                                              .references = {key(0), std::nullopt, std::nullopt, std::nullopt},
                                              .shape = plain_hull(hull)}
                                   .encode();
        objects[at + 7].data = SoundFields{.self = key(7), .first = key(0)}.encode();
    }
    return objects;
}

ByteVec large_page() {
    static const ByteVec bytes = well_formed(large_page_objects()).encode();
    return bytes;
}

// Everything the page goes through, and the same page cut inside its key index.
void check_large_page(const std::shared_ptr<const prp::PrpPage>& page) {
    const std::size_t objects = kTextures + kProps * kPropObjects;
    ASSERT_EQ(page->keys().size(), objects);
    const prp::PageSet set({page});
    // Enough objects that the index and the checks are spread over the cores.
    EXPECT_EQ(parallel::spread_for(set.object_count()), parallel::Spread::Cores);
    const prp::ReferenceIndex& index = set.index();
    EXPECT_EQ(index.references.size(), std::size_t{kProps} * kReferencesPerProp);
    EXPECT_EQ(index.by_target.size(), index.references.size()) << "every reference resolves on the page";
    for (std::uint32_t o = 0; o < objects; ++o) EXPECT_FALSE(index.is_undecodable(o)) << o;
    // Each texture is the texture of two layers of every fourth prop.
    for (std::uint32_t t = 0; t < kTextures; ++t) {
        EXPECT_EQ(index.target_start[t + 1] - index.target_start[t], 2 * kProps / kTextures) << t;
    }
    const prp::ObjectChecks checks = prp::check_objects(set);
    EXPECT_TRUE(checks.problems.empty()) << checks.problems.front().message;
    EXPECT_TRUE(checks.duplicates.empty());
    EXPECT_TRUE(checks.unchecked_pages.empty());
}

TEST(LargePage, LoadsIndexesChecksAndWritesBackAPageOfSeveralMiB) {
    const ByteVec bytes = large_page();
    ASSERT_GT(bytes.size(), 4 * MiB);
    auto page = load(bytes);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    const auto shared = std::make_shared<const prp::PrpPage>(std::move(*page));
    check_large_page(shared);
    auto written = prp::to_bytes(*shared);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(*written == bytes);

    const TempDir dir;
    ASSERT_TRUE(prp::save(*shared, dir.file("large.prp")).has_value());
    auto from_file = prp::PrpPage::from_file(dir.file("large.prp"));
    ASSERT_TRUE(from_file.has_value());
    EXPECT_TRUE(ByteVec(from_file->data().begin(), from_file->data().end()) == bytes);
}

// Cut inside the last group of its index (the sounds'), the page keeps the keys read
// before the cut, and their objects, whose bytes all lie before it, read as in the whole page.
TEST(LargePage, CutInsideItsLastGroupKeepsTheKeysBeforeTheCut) {
    const ByteVec bytes = large_page();
    auto whole = load(bytes);
    ASSERT_TRUE(whole.has_value());
    for (const std::size_t keep : {bytes.size() - 1, bytes.size() - 777, bytes.size() - 9000}) {
        auto cut = load(io::Bytes(bytes).first(keep));
        ASSERT_TRUE(cut.has_value()) << keep;
        ASSERT_LT(cut->keys().size(), whole->keys().size()) << keep;
        for (std::size_t k = 0; k < cut->keys().size(); ++k) {
            ASSERT_EQ(loaded(*cut, cut->keys()[k]), loaded(*whole, whole->keys()[k])) << keep;
        }
        const prp::PageSet set({std::make_shared<const prp::PrpPage>(std::move(*cut))});
        for (std::uint32_t o = 0; o < set.object_count(); ++o) {
            ASSERT_TRUE(set.references_of(set.object_at(o)).has_value()) << keep << " object " << o;
        }
        const prp::ObjectChecks checks = prp::check_objects(set);
        EXPECT_TRUE(checks.problems.empty()) << keep;
    }
}

}  // namespace
}  // namespace tessaly::testing
