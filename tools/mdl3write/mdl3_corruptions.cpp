// One corruption per rule of the mdl3 check, made from the sample model. The
// sample's indices are fixed (see sample_model): parts 0 and 1, deformers 0
// (warp) and 1 (rotation), art meshes 0, 1, 2, keyform bindings 0, 1, 2,
// draw order groups 0 and 1, one glue, one constraint; in version 4 shape
// keyform binding 0 belongs to the warp shape and 1, 2 to the art mesh shape.
#include "mdl3write/mdl3_writer.h"

namespace mdl3w {

namespace {

// Holds a table of named faults and applies one of them to the sample model on request. An entry
// has a name, the lowest version it applies to, a message for the consistency check and one for
// the revive step, and an edit on either the sections or the finished bytes. write_corrupted lays
// out the sample, runs a section edit, places the sections into an image and then runs a byte
// edit. make_all builds the entries, mostly through four small helpers, and corruptions keeps the
// finished list.
const char* const kHeader = "[MPH] [E]mphHasMdlConsistency: Header section is invalid.\n";
const char* const kData = "[MPH] [E]mphHasMdlConsistency: Data section is invalid.\n";
const char* const kReviveHeader = "[MPH] [E]mphReviveMdlInPlace: Header section is invalid.\n";
const char* const kReviveData = "[MPH] [E]mphReviveMdlInPlace: Data section is invalid.\n";

using count_fn = int32_t (*)(const sections&);

// Sets item `item` of section k to a value, or to a value made from the counts.
corruption poke(std::string name, int k, size_t item, int32_t value, int min_version = 1) {
    // The cast stores -1 as the bit pattern 0xFFFFFFFF. One existing item is overwritten, so no
    // section changes its size and the layout stays that of the good sample.
    return {std::move(name), min_version, kData, kReviveData,
            [=](sections& s) { s.items[static_cast<size_t>(k)][item] = static_cast<uint32_t>(value); }, nullptr};
}
// value is called when the edit runs, not when the table is built, so it sees the counts of the
// version being written. A limit taken this way follows changes to the sample.
corruption poke_count(std::string name, int k, size_t item, count_fn value, int min_version = 1) {
    return {std::move(name), min_version, kData, kReviveData,
            [=](sections& s) { s.items[static_cast<size_t>(k)][item] = static_cast<uint32_t>(value(s)); }, nullptr};
}
corruption long_id(std::string name, int k, size_t item) {
    // The 64 characters contain no closing zero, which is the fault the entries built here are
    // named for.
    return {std::move(name), 1, kData, kReviveData,
            [=](sections& s) { s.ids[static_cast<size_t>(k)][item] = std::string(64, 'x'); }, nullptr};
}
// Moves section k of the placed image.
corruption move_section(std::string name, int k, uint32_t (*where)(const image&)) {
    // The section table starts at byte 64 with one 32-bit offset per section, so the entry of
    // section 79 is at 64 + 4 * 79 = 380. Only the offset changes; the section's bytes stay where
    // place put them. It has to be a byte edit, since the offsets are known only after place.
    return {std::move(name), 1, kHeader, kReviveHeader, nullptr,
            [=](image& img) { put_u32(img, 64 + 4 * static_cast<size_t>(k), where(img)); }};
}

// Names must be unique, because write_corrupted takes the first match. An entry should break one
// rule and leave the others intact, or an earlier rule may answer in its place.
std::vector<corruption> make_all() {
    std::vector<corruption> all;
    // Arguments and the image's first bytes.
    all.push_back({"size_below_1280", 1, "[MPH] [E]mphHasMdlConsistency: This mdl3 size is invalid.\n", kReviveHeader,
                   nullptr, [](image& img) { img.bytes.resize(1216); }});
    // Adding 20 takes the size off the 64-byte grid. The entry above cuts to 1216 instead, which
    // is 19 * 64, so that it breaks the lower bound and not this rule.
    all.push_back({"size_not_multiple_of_64", 1, "[MPH] [E]mphHasMdlConsistency: \"size\" is invalid.\n",
                   "[MPH] [E]mphReviveMdlInPlace: \"size\" is invalid.\n", nullptr,
                   [](image& img) { img.bytes.resize(img.bytes.size() + 20); }});
    // Byte 3 is the last one before the version at byte 4, so the file type changes and the
    // version stays valid.
    all.push_back({"magic", 1, "[MPH] [E]mphHasMdlConsistency: FileType is invalid.\n",
                   "[MPH] [E]mphReviveMdlInPlace is failed. Corrupted  mdl3 file.\n", nullptr,
                   [](image& img) { img.bytes[3] = '2'; }});
    // Version 0 is read as version 1 by the revive step, which then succeeds.
    all.push_back({"version_0", 1, "[MPH] [E]mphHasMdlConsistency: This mdl3 ver is invalid [ver:0].\n", "", nullptr,
                   [](image& img) { img.bytes[4] = 0; }});
    all.push_back({"version_5", 1,
                   "[MPH] [E]mphHasMdlConsistency: The Core unsupport later than mdl3 ver:[4]. This mdl3 ver is [5].\n",
                   "[MPH] [E]mphReviveMdlInPlace is failed. The Core unsupport later than mdl3 ver:[4]. This mdl3 "
                   "ver is [5].\n",
                   nullptr, [](image& img) { img.bytes[4] = 5; }});

    // The section table.
    all.push_back(move_section("counts_outside", 0, [](const image& img) {
        // The start is still inside the image, but the 64 bytes left hold only 16 counts of 32
        // bits, while entries below use counts up to index 31.
        return static_cast<uint32_t>(img.bytes.size() - 64);
    }));
    // The count changes but the items stay, so the layout is not disturbed. This is the one
    // section edit that goes with the header messages instead of the data messages.
    all.push_back({"negative_count", 1, kHeader, kReviveHeader, [](sections& s) { s.counts[17] = -1; }, nullptr});
    all.push_back(move_section("section_start_outside", 100, [](const image& img) {
        return static_cast<uint32_t>(img.bytes.size() + 64);
    }));
    all.push_back(move_section("section_end_outside", 100, [](const image& img) {
        // A start equal to the size is the exact boundary: not one byte of content fits after it.
        // The entry above starts 64 bytes further out.
        return static_cast<uint32_t>(img.bytes.size());
    }));
    // Section 79 gets the start of section 78, so both begin at the same place although each
    // offset is inside the image.
    all.push_back(move_section("section_order", 79, [](const image& img) { return img.offsets[78]; }));
    // 1216 is a multiple of 64, so the alignment that the next entry breaks is kept here and only
    // the position is at fault.
    all.push_back(move_section("section_in_header", 0, [](const image&) { return uint32_t{1216}; }));
    all.push_back(move_section("section_misaligned", 79, [](const image& img) { return img.offsets[79] + 1; }));

    // Parts and deformers.
    all.push_back(long_id("part_id_unterminated", 3, 0));
    // Index faults mostly use the first value out of range: keyform bindings are 0 to 2, so 3 is
    // the smallest bad one, and with two parts a parent of 2 is. An off-by-one in a bound shows up
    // this way.
    all.push_back(poke("part_binding", 4, 0, 3));
    // Part 1's run gets the length of the whole keyform list. Its run starts after part 0's
    // keyforms, so its end lies past the list.
    all.push_back(poke_count("part_keyforms", 6, 1, [](const sections& s) { return s.counts[6]; }));
    // Flags are 0 or 1, and 2 is the first value that is neither.
    all.push_back(poke("part_visible_flag", 7, 0, 2));
    all.push_back(poke("part_enabled_flag", 8, 0, 2));
    all.push_back(poke("part_parent", 9, 1, 2));
    // 1 is a valid part, but it comes after part 0, and a parent has to come before its child. The
    // deformer order entry below does the same with deformers.
    all.push_back(poke("part_parent_order", 9, 0, 1));
    all.push_back(long_id("deformer_id_unterminated", 11, 1));
    all.push_back(poke("deformer_binding", 12, 0, -1));
    all.push_back(poke("deformer_visible_flag", 13, 0, 3));
    all.push_back(poke("deformer_enabled_flag", 14, 0, 3));
    all.push_back(poke("deformer_parent_part", 15, 0, 2));
    all.push_back(poke("deformer_parent_deformer", 16, 1, 2));
    all.push_back(poke("deformer_parent_order", 16, 0, 1));
    all.push_back(poke("deformer_type", 17, 0, 2));
    // Deformer 1 is the only rotation, so its index among the rotations can only be 0.
    all.push_back(poke("deformer_type_index", 18, 1, 1));
    all.push_back(poke("warp_binding", 19, 0, 3));
    all.push_back(poke("warp_keyforms", 20, 0, -1));
    all.push_back(poke("warp_rows", 23, 0, 0));
    all.push_back(poke("warp_columns", 24, 0, 0));
    all.push_back(poke("warp_grid_count", 22, 0, 11));
    all.push_back(poke("rotation_binding", 25, 0, 3));
    all.push_back(poke("rotation_keyforms", 27, 0, 2));

    // Art meshes and parameters.
    all.push_back(long_id("mesh_id_unterminated", 33, 2));
    all.push_back(poke("mesh_binding", 34, 0, 3));
    all.push_back(poke_count("mesh_keyforms", 36, 1, [](const sections& s) { return s.counts[9] + 1; }));
    all.push_back(poke("mesh_visible_flag", 37, 1, 2));
    all.push_back(poke("mesh_enabled_flag", 38, 1, 2));
    all.push_back(poke("mesh_parent_part", 39, 0, 3));
    all.push_back(poke("mesh_parent_deformer", 40, 0, 2));
    all.push_back(poke("mesh_texture", 41, 0, -1));
    all.push_back(poke("mesh_vertex_count", 43, 0, -1));
    // The start itself is in range, two values before the end, so it is the end of the run that
    // falls outside. The next entry covers a start below zero.
    all.push_back(poke_count("mesh_uvs", 44, 2, [](const sections& s) { return s.counts[15] - 2; }));
    all.push_back(poke("mesh_uv_begin_negative", 44, 0, -2));
    all.push_back(poke_count("mesh_indices", 45, 0, [](const sections& s) { return s.counts[16]; }));
    // Indices come in threes, one triangle each, and 5 is not a multiple of 3.
    all.push_back(poke("mesh_index_count_not_triangles", 46, 1, 5));
    all.push_back(poke("mesh_vertex_index", 79, 0, 3));
    // The hair's run moved to overlap the face's one index apart: every index
    // stays below its mesh's count, but reversing the triangles would not.
    all.push_back(poke("mesh_index_runs_out_of_step", 45, 1, 1));
    all.push_back(poke("mesh_masks", 47, 1, -1));
    all.push_back(long_id("parameter_id_unterminated", 50, 1));
    all.push_back(poke("parameter_repeat_flag", 54, 0, 2));
    all.push_back(poke("parameter_decimals", 55, 0, -1));
    all.push_back(poke_count("parameter_bindings", 57, 0, [](const sections& s) { return s.counts[13] + 1; }));
    // The opening parameter's binding claimed by the angle as well.
    all.push_back(poke("parameters_share_a_binding", 56, 1, 0));

    // Keyforms and bindings.
    all.push_back(poke_count("warp_keyform_positions", 60, 2, [](const sections& s) { return s.counts[10] - 10; }));
    all.push_back(poke("rotation_reflect_x", 66, 0, 2));
    all.push_back(poke("rotation_reflect_y", 67, 0, 2));
    all.push_back(poke_count("mesh_keyform_positions", 70, 0, [](const sections& s) { return s.counts[10] - 2; }));
    // The count itself is the first index that names no parameter binding.
    all.push_back(poke_count("binding_index_list_entry", 72, 0, [](const sections& s) { return s.counts[13]; }));
    all.push_back(poke_count("keyform_binding_run", 74, 1, [](const sections& s) { return s.counts[11] + 1; }));
    all.push_back(poke_count("parameter_binding_keys", 76, 0, [](const sections& s) { return s.counts[14] + 1; }));
    all.push_back(poke("mask_entry", 80, 0, 3));
    // The hidden part's 3 keys need 3 keyforms.
    all.push_back(poke("keyform_combinations", 6, 1, 2));
    // Keyform binding 0 lists 40 bindings of one key: one keyform, 2^40 slots.
    all.push_back({"capacity_overflow", 1, kData, kReviveData,
                   [](sections& s) {
                       // The size before the push is the index the new parameter binding gets:
                       // with 6 bindings, 0 to 5, the new one is 6.
                       const uint32_t single = static_cast<uint32_t>(s.items[75].size());
                       s.items[75].push_back(0);
                       s.items[76].push_back(1);
                       s.counts[13] += 1;
                       // Binding 0's run is pointed at the end of the index list, where the loop
                       // appends its 40 entries, so the runs of the other bindings are not
                       // touched. The counts are raised with the items to keep the two in step.
                       // One key multiplied 40 times still needs one keyform, so the rule on
                       // combinations holds, while 2^40 does not fit in 32 bits.
                       s.items[73][0] = static_cast<uint32_t>(s.items[72].size());
                       s.items[74][0] = 40;
                       for (int j = 0; j < 40; ++j) s.items[72].push_back(single);
                       s.counts[11] += 40;
                   },
                   nullptr});

    // Draw order groups and glues.
    all.push_back(poke_count("group_objects", 82, 0, [](const sections& s) { return s.counts[19] + 1; }));
    // Object types are 0 for an art mesh and 1 for a part, so 2 is neither.
    all.push_back(poke("group_object_type", 86, 0, 2));
    all.push_back(poke("group_object_index", 87, 0, 3));
    all.push_back(poke("group_opened", 88, 1, 2));
    all.push_back(poke("group_opened_none", 88, 1, -1));
    // Group 0 exists, but opening it points back to the first group instead of on to a later one.
    // The two entries above cover an index past the end and no group at all.
    all.push_back(poke("group_opened_order", 88, 1, 0));
    all.push_back(poke("group_render_orders", 83, 1, 2));
    all.push_back(poke("group_slots_negative", 83, 1, -1));
    all.push_back(poke("group_draw_order_range", 84, 0, -5));
    all.push_back(long_id("glue_id_unterminated", 90, 0));
    all.push_back(poke("glue_binding", 91, 0, 3));
    all.push_back(poke_count("glue_keyforms", 93, 0, [](const sections& s) { return s.counts[22] + 1; }));
    all.push_back(poke("glue_mesh", 95, 0, 3));
    all.push_back(poke_count("glue_info", 97, 0, [](const sections& s) { return s.counts[21] + 2; }));
    // Glue entries come in pairs, so a run of 1 is odd. The range entry above adds 2 and not 1,
    // which leaves an even total even and breaks only the range.
    all.push_back(poke("glue_info_odd", 97, 0, 1));
    all.push_back(poke("glue_vertex_index", 99, 0, 3));
    all.push_back(poke("glue_keyform_combinations", 93, 0, 0));

    // Version 2 and later.
    all.push_back(poke("warp_quad_flag", 101, 0, 2, 2));

    // Version 4.
    all.push_back(poke_count("parameter_keys", 104, 0, [](const sections& s) { return s.counts[14] + 1; }, 4));
    // Sections 23 and 24 of the counts must agree; lowering one by 1 makes them differ while the
    // items stay as they were.
    all.push_back({"colour_counts_differ", 4, kData, kReviveData, [](sections& s) { s.counts[24] -= 1; }, nullptr});
    all.push_back(poke_count("warp_colours", 105, 0, [](const sections& s) { return s.counts[23] - 1; }, 4));
    all.push_back(poke_count("rotation_colours", 106, 0, [](const sections& s) { return s.counts[23]; }, 4));
    all.push_back(poke_count("mesh_colours", 107, 2, [](const sections& s) { return s.counts[23]; }, 4));
    all.push_back(poke("parameter_type", 114, 0, 2, 4));
    all.push_back(poke_count("parameter_shape_bindings", 116, 2, [](const sections& s) { return s.counts[25] + 1; }, 4));
    all.push_back(poke_count("shape_parameter_keys", 118, 0, [](const sections& s) { return s.counts[14] + 1; }, 4));
    all.push_back(poke("shape_base_key", 119, 0, 3, 4));
    all.push_back(poke_count("shape_keyform_parameter", 120, 0, [](const sections& s) { return s.counts[25]; }, 4));
    all.push_back(poke_count("shape_constraint_run", 124, 0, [](const sections& s) { return s.counts[29] + 1; }, 4));
    // The sample has one warp, index 0, so 1 names none.
    all.push_back(poke("warp_shape_target", 125, 0, 1, 4));
    all.push_back(poke_count("warp_shape_bindings", 127, 0, [](const sections& s) { return s.counts[26] + 1; }, 4));
    // Shape keyform bindings of both kinds share section 122, but their runs have different
    // limits: binding 0 belongs to the warp shape and is held against the warp keyforms in
    // counts[7], bindings 1 and 2 against the mesh keyforms in counts[9].
    all.push_back(poke_count("warp_shape_keyforms", 122, 0, [](const sections& s) { return s.counts[7] + 1; }, 4));
    all.push_back(poke("mesh_shape_target", 128, 0, 3, 4));
    all.push_back(poke_count("mesh_shape_bindings", 130, 0, [](const sections& s) { return s.counts[26] + 1; }, 4));
    all.push_back(poke_count("mesh_shape_keyforms", 122, 1, [](const sections& s) { return s.counts[9] + 1; }, 4));
    // Binding 2 is the second one of the art mesh shape, so a check that looks only at a shape's
    // first binding would miss this entry.
    all.push_back(poke_count("shape_later_binding_keyforms", 121, 2, [](const sections& s) { return s.counts[9]; }, 4));
    // One keyform named, but the binding's three keys read three.
    all.push_back({"shape_key_offsets", 4, kData, kReviveData,
                   [](sections& s) {
                       // With 6 warp keyforms the run starts at 4 and has length 1, which fits.
                       // The three keys read keyforms 4, 5 and 6, and 6 is past the end.
                       s.items[121][0] = static_cast<uint32_t>(s.counts[7] - 2);
                       s.items[122][0] = 1;
                   },
                   nullptr});
    all.push_back(poke_count("shape_keyform_positions", 60, 5, [](const sections& s) { return s.counts[10] - 4; }, 4));
    all.push_back(poke_count("constraint_index_entry", 131, 0, [](const sections& s) { return s.counts[30]; }, 4));
    all.push_back(poke_count("constraint_parameter", 132, 0, [](const sections& s) { return s.counts[5]; }, 4));
    all.push_back(poke_count("constraint_values", 134, 0, [](const sections& s) { return s.counts[31] + 1; }, 4));
    return all;
}

}  // namespace

const std::vector<corruption>& corruptions() {
    // Built on the first call and kept until the program ends, so the returned reference and the
    // names in it stay valid.
    static const std::vector<corruption> all = make_all();
    return all;
}

// An unknown name returns false and leaves out untouched. version has to be at least the entry's
// min_version, since the sections its edit touches may not exist below that; the comparison is
// left to the caller.
bool write_corrupted(const std::string& name, int version, bool big_endian, image& out) {
    for (const corruption& c : corruptions()) {
        if (c.name != name) continue;
        // The sample is laid out anew on each call, so edits do not add up from one call to the
        // next.
        sections s = lay_out(sample_model(), version);
        // Section edits come before place because place turns counts, items and ids into bytes;
        // byte edits need those bytes. An entry has nullptr for the edit it does not use, which
        // tests as false.
        if (c.edit_sections) c.edit_sections(s);
        out = place(s, version, big_endian);
        if (c.edit_image) c.edit_image(out);
        return true;
    }
    return false;
}

}  // namespace mdl3w
