// Battle parameter records: tunable numbers and weighted choice lists that
// rule actions read by action id from the tagged data file "btParam".
//
// The file's root is a map from the decimal text of an action id to that
// action's record, a map from text keys to numbers, lists of numbers, or (for
// "deliverable") a list of weight maps. A weight map's keys are weights in
// decimal text and its values unit ids or lists of unit ids; its entries are
// visited in file order, so a weighted draw over the rows replays the same.
//
// The table loads on the first find and stays until replace_table drops it
// (the reset of the game data). Records are returned by reference and stay
// valid until then; an id without a record gives one shared empty record.
// Main thread only.
#pragma once

#include "data/unit_table.h"
#include "klib/kdl_file.h"
#include "klib/kdl_node.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::btParam {

struct holder_t {
    kdl::document_t document;
    std::map<int32_t, const kdl::node_t*> records;  // by id, into the document
};

// Reads the file into a new holder; a missing or broken file, or a root that
// is no map, gives a holder without records.
[[nodiscard]] std::unique_ptr<holder_t> load();
// Installs a holder (null: none, so that the next find loads again),
// releasing the previous one.
void replace_table(std::unique_ptr<holder_t> holder);

// The record of an id, or the empty record.
const kdl::node_t& find(int32_t id);

// The value of key: a number, or the first number of a list; else fallback.
double number(const kdl::node_t& record, const char* key, double fallback);
// As number, but a list is entered at the index the source yields: the first
// number from there on, or past the end the last element when it is a
// number. The source is asked only when the value is a list.
double value(const kdl::node_t& record, const char* key, double fallback, const std::function<uint32_t()>& index);

struct row_t {
    double weight;
    int32_t id;
};
struct rows_t {
    std::vector<row_t> rows;
    double sum = 0.0;
};

// The weighted unit ids of the "deliverable" weight map chosen by index (the
// first map from index on, or past the end the last element when it is a
// map). Weights not above 0 and ids of 0 are left out. With divide, the
// weight of an entry holding a list of ids is shared equally among them.
rows_t deliverable_rows(const kdl::node_t& record, size_t index, bool divide);

}  // namespace dunvel::btParam

namespace dunvel::data {

struct unit_row_t {
    double weight;
    info::unitinf_t unit;
};
struct unit_rows_t {
    std::vector<unit_row_t> rows;
    double sum = 0.0;
};

// The rows of btParam::deliverable_rows (record, index, false) whose id has a
// unit row, with that row in place of the id; ids without one count nothing.
unit_rows_t deliverable_weights(const kdl::node_t& record, size_t index);

}  // namespace dunvel::data
