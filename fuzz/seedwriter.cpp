// Writes the seeds of the thing-type fuzz targets with the test asset writers, so that each
// seed is a file the readers are meant to take (animated groups, outfits of two groups, starts
// past the last phase, flags of every kind). Not built with the project; from the source root:
//   c++ -std=c++20 -Isrc -Ibuild/src -Itests fuzz/seedwriter.cpp \
//       build/src/client/appearance/protobuf/appearances.pb.cc -lprotobuf -o /tmp/seedwriter
//   /tmp/seedwriter fuzz/seeds
#include <filesystem>
#include <string>

#include "support/thingassets.h"

namespace {

namespace pb = lumora::protobuf::appearances;

// The fuzz targets read their flags from the first byte, the file from the rest.
void writeSeed(const std::filesystem::path& path, uint8_t flags, const std::string& file)
{
    assets::writeBytes(path, std::string(1, char(flags)) + file);
}

pb::SpriteAnimation* animate(pb::Appearance& appearance, int group, pb::ANIMATION_LOOP_TYPE loop, uint32_t start)
{
    auto* animation = appearance.mutable_frame_group(group)->mutable_sprite_info()->mutable_animation();
    animation->set_loop_type(loop);
    animation->set_default_start_phase(start);
    return animation;
}

// An idle group of one phase and a moving group of eight, four directions and two layers each.
pb::Appearance outfit(uint32_t id, uint32_t firstSprite, int movingPatternY)
{
    pb::Appearance a = assets::appearance(id, 4, 1, 1, 2, std::vector<uint32_t>(8, firstSprite));
    a.mutable_frame_group(0)->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_IDLE);
    auto* moving = a.add_frame_group();
    moving->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING);
    auto* info = moving->mutable_sprite_info();
    info->set_pattern_width(4);
    info->set_pattern_height(static_cast<uint32_t>(movingPatternY));
    info->set_pattern_depth(1);
    info->set_layers(2);
    for (int i = 0; i < 8 * 4 * movingPatternY * 2; ++i) info->add_sprite_id(firstSprite + uint32_t(i % 20));
    auto* animation = info->mutable_animation();
    animation->set_loop_type(pb::ANIMATION_LOOP_TYPE_PINGPONG);
    animation->set_synchronized(true);
    for (int p = 0; p < 8; ++p) {
        auto* phase = animation->add_sprite_phase();
        phase->set_duration_min(p % 3 == 0 ? 0 : 80);
        phase->set_duration_max(p % 3 == 0 ? 0 : 120);
    }
    return a;
}

void writeCatalogueSeeds(const std::filesystem::path& dir)
{
    pb::Appearances objects;
    *objects.add_object() = assets::appearance(100, 1, 1, 1, 1, {1});
    // Played twice from a start past its last phase, as a downloaded catalogue may say.
    pb::Appearance counted = assets::appearance(101, 1, 1, 1, 1, {1, 2, 3}, 3);
    animate(counted, 0, pb::ANIMATION_LOOP_TYPE_COUNTED, 127)->set_loop_count(2);
    *objects.add_object() = counted;
    pb::Appearance pingPong = assets::appearance(102, 2, 2, 1, 1, std::vector<uint32_t>(16, 150), 4);
    animate(pingPong, 0, pb::ANIMATION_LOOP_TYPE_PINGPONG, 0)->set_random_start_phase(true);
    pb::AppearanceFlags* flags = pingPong.mutable_flags();
    flags->mutable_bank()->set_waypoints(150);
    flags->mutable_light()->set_brightness(4);
    flags->mutable_light()->set_color(215);
    flags->mutable_shift()->set_x(8);
    flags->mutable_shift()->set_y(8);
    flags->mutable_height()->set_elevation(16);
    flags->mutable_write()->set_max_text_length(100);
    flags->mutable_clothes()->set_slot(1);
    flags->set_animate_always(true);
    flags->set_take(true);
    *objects.add_object() = pingPong;
    *objects.add_object() = assets::appearance(103, 1, 1, 1, 1, {300});
    writeSeed(dir / "objects.bin", 0, objects.SerializeAsString());

    pb::Appearances outfits;
    *outfits.add_outfit() = outfit(1, 150, 1);
    // Groups of other pattern counts are spread to the largest.
    *outfits.add_outfit() = outfit(2, 290, 3);
    pb::Appearance always = outfit(3, 1, 1);
    always.mutable_flags()->set_animate_always(true);
    *outfits.add_outfit() = always;
    writeSeed(dir / "outfits.bin", 0, outfits.SerializeAsString());

    pb::Appearances effects;
    pb::Appearance effect = assets::appearance(1, 1, 1, 1, 1, {220, 221, 222, 223}, 4);
    animate(effect, 0, pb::ANIMATION_LOOP_TYPE_COUNTED, 9)->set_loop_count(3);
    *effects.add_effect() = effect;
    *effects.add_missile() = assets::appearance(1, 3, 3, 1, 1, std::vector<uint32_t>(9, 5));
    writeSeed(dir / "effects.bin", 1, effects.SerializeAsString());
}

assets::DatThing datThing(std::vector<assets::DatGroup> groups)
{
    assets::DatThing thing;
    thing.groups = std::move(groups);
    return thing;
}

assets::DatGroup datGroup(uint8_t type, uint8_t size, uint8_t phases, assets::DatAnimation animation)
{
    assets::DatGroup group;
    group.type = type;
    group.width = size;
    group.height = size;
    group.realSize = 32 * size;
    group.phases = phases;
    group.animation = std::move(animation);
    group.sprites.assign(std::size_t(size) * size * phases, 1);
    return group;
}

void writeDatSeeds(const std::filesystem::path& dir)
{
    // Client version 1100 (index 3) with features 59 (animations) and 71 (frame groups).
    const assets::DatLayout layout{1100, false, true, true};
    const uint8_t flags = 3 | 8 | 16;
    std::array<std::vector<assets::DatThing>, 4> things;
    things[0] = {datThing({datGroup(0, 1, 3, {.loopCount = -1, .startPhase = 100})}),
                 datThing({datGroup(0, 1, 4, {.synchronised = 1, .loopCount = 2, .durations = {{0, 0}, {0, 0}}})})};
    // The moving group is larger than the idle one, so the groups are spread to one size.
    things[1] = {datThing({datGroup(0, 1, 1, {}), datGroup(1, 2, 8, {.startPhase = -1})})};
    things[2] = {datThing({datGroup(0, 1, 3, {.loopCount = 1, .startPhase = 3})})};
    things[3] = {datThing({datGroup(0, 1, 1, {})})};
    writeSeed(dir / "animated.dat", flags, assets::asString(assets::datFile(1, things, layout)));
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path root = argc > 1 ? argv[1] : "fuzz/seeds";
    writeCatalogueSeeds(root / "appearances_fuzz");
    writeDatSeeds(root / "dat_fuzz");
    return 0;
}
