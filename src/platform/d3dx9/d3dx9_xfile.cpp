// The X-file reader. Both encodings become one token stream (names,
// strings, numbers, GUIDs, punctuation; platform/d3dx9/xfile_tokens.h); one parser reads templates and data
// objects from it. Data values are taken in template order from the numbers
// and strings that follow, separators skipped, so "1;2;3;;" and an integer
// list of three read the same.
#include "platform/d3dx9/d3dx9_xfile.h"

#include "platform/com/com_object.h"
#include "platform/d3dx9/xfile_tokens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using platform::com::any_of;
using namespace platform::xfile;

// ---- the model ----

enum class Prim { none, word, dword, floating, dbl, chr, uchr, sword, sdword, string };

// One field of a template. Either prim names a built-in type or type_name names another template,
// which is looked up when data is read, not when the member is declared. dims stays empty unless
// is_array is set.
struct Member {
    Prim prim = Prim::none;
    std::string type_name;  // a template's name when prim is none
    std::string name;
    bool is_array = false;
    std::vector<std::string> dims;  // a number or an earlier member's name each
};

// The layout of one object type. members is empty for a template that declares no data of its own,
// such as Frame; its objects consist of children alone.
struct Template {
    std::string name;
    GUID guid{};
    std::vector<Member> members;
};

struct Node;
// An entry in an object's child list: an object nested in place, whose node is set while parsing,
// or a reference written in braces, whose node is filled in by Parser::resolve. ref_guid has a
// meaning only when ref_has_guid is set.
struct Child {
    std::shared_ptr<Node> node;  // resolved target for references
    bool reference = false;
    std::string ref_name;
    GUID ref_guid{};
    bool ref_has_guid = false;
};

// One data object. type is the GUID of its template and id the object's own GUID. data holds the
// member values in template order, packed without padding and with the low byte first, so a reader
// must know the template to find a field.
struct Node {
    GUID type{};
    std::string name;
    GUID id{};
    std::vector<uint8_t> data;
    std::vector<Child> children;
};

// What one file holds. Nodes carry just their template's GUID, so the declarations are listed
// apart for RegisterTemplates and RegisterEnumTemplates to merge into a file object's known set.
struct Model {
    std::vector<std::shared_ptr<Node>> top;
    std::vector<Template> templates;  // declared by the file
};

// The match is exact, upper case included. Prim::none is not an error here: the caller then takes
// the word as a template's name, as with ColorRGBA.
Prim prim_of(const std::string& t) {
    if (t == "WORD") return Prim::word;
    if (t == "DWORD") return Prim::dword;
    if (t == "FLOAT") return Prim::floating;
    if (t == "DOUBLE") return Prim::dbl;
    if (t == "CHAR") return Prim::chr;
    if (t == "UCHAR" || t == "BYTE") return Prim::uchr;
    if (t == "SWORD") return Prim::sword;
    if (t == "SDWORD") return Prim::sdword;
    if (t == "STRING" || t == "LPSTR" || t == "CSTRING" || t == "UNICODE") return Prim::string;
    return Prim::none;
}

using TemplateMap = std::map<std::string, Template>;

// Limits two recursions, each counted on its own: objects nested in objects, and templates used as
// members of templates.
constexpr int kMaxDepth = 64;

// Reads the tokens in one forward pass, with pos_ as the shared position, then links references in
// a second step. pos_ is never reset, so a parser serves for one parse call.
class Parser {
public:
    Parser(std::vector<Token> tokens, const TemplateMap& known) : t_(std::move(tokens)), known_(known) {}

    HRESULT parse(Model* model) {
        while (pos_ < t_.size()) {
            const Token& t = t_[pos_];
            if (t.kind == Tok::kw_template) {
                Template tpl;
                if (!parse_template(&tpl)) return D3DXFERR_PARSEERROR;
                // Stored before the move below, so objects later in the same file can use the
                // template at once. A second declaration of the same name replaces the first here,
                // while the model's list keeps both.
                local_[tpl.name] = tpl;
                model->templates.push_back(std::move(tpl));
            } else if (t.kind == Tok::name) {
                auto node = std::make_shared<Node>();
                const HRESULT hr = parse_object(node.get(), 0);
                if (FAILED(hr)) return hr;
                model->top.push_back(std::move(node));
            } else if (t.kind == Tok::semicolon || t.kind == Tok::comma) {
                ++pos_;
            } else {
                return D3DXFERR_PARSEERROR;
            }
        }
        // References are linked after the last token, so one may name an object that comes later
        // in the file.
        return resolve(model);
    }

private:
    const Token* peek() const { return pos_ < t_.size() ? &t_[pos_] : nullptr; }
    bool accept(Tok k) {
        if (pos_ < t_.size() && t_[pos_].kind == k) {
            ++pos_;
            return true;
        }
        return false;
    }

    // On false the position may already be past an opening angle, so callers give up on the file
    // and do not try another reading. A missing closing angle is not an error.
    bool parse_guid(GUID* g) {
        // Text GUIDs are one token; binary ones may come between angles.
        const bool angled = accept(Tok::oangle);
        const Token* t = peek();
        if (!t || t->kind != Tok::guid) return false;
        *g = t->guid;
        ++pos_;
        if (angled) accept(Tok::cangle);
        return true;
    }

    // Expects pos_ on the template keyword, which the first step passes over unchecked. Then come
    // the name, an opening brace, the GUID and the members up to the closing brace; false means
    // the text broke this order or ended early.
    bool parse_template(Template* tpl) {
        ++pos_;
        const Token* t = peek();
        if (!t || t->kind != Tok::name) return false;
        tpl->name = t->text;
        ++pos_;
        if (!accept(Tok::obrace)) return false;
        if (!parse_guid(&tpl->guid)) return false;
        for (;;) {
            t = peek();
            if (!t) return false;
            if (t->kind == Tok::cbrace) {
                ++pos_;
                return true;
            }
            // The restriction is not recorded, so parse_object accepts children of any known type
            // under any object.
            if (t->kind == Tok::obracket) {  // restrictions: skipped
                while (pos_ < t_.size() && t_[pos_].kind != Tok::cbracket) ++pos_;
                if (!accept(Tok::cbracket)) return false;
                continue;
            }
            Member m;
            if (accept(Tok::kw_array)) m.is_array = true;
            t = peek();
            if (!t || t->kind != Tok::name) return false;
            m.prim = prim_of(t->text);
            // Only the name is kept, so a template may use one that is declared further down, as
            // long as both are known when an object's data is read.
            if (m.prim == Prim::none) m.type_name = t->text;
            ++pos_;
            t = peek();
            if (!t || t->kind != Tok::name) return false;
            m.name = t->text;
            ++pos_;
            // Each bracket pair adds one dimension: "[4][4]" gives "4" and "4", which read_members
            // multiplies to 16. Numbers are kept as text beside names, and the first character
            // tells them apart later.
            while (m.is_array && accept(Tok::obracket)) {
                t = peek();
                if (!t) return false;
                if (t->kind == Tok::integer) m.dims.push_back(std::to_string(t->integer));
                else if (t->kind == Tok::name) m.dims.push_back(t->text);
                else return false;
                ++pos_;
                if (!accept(Tok::cbracket)) return false;
            }
            if (m.is_array && m.dims.empty()) return false;
            accept(Tok::semicolon);
            tpl->members.push_back(std::move(m));
        }
    }

    // The file's own declarations come before the registered ones, so a file can redefine a
    // standard template for itself without touching the shared map.
    const Template* find_template(const std::string& name) const {
        auto it = local_.find(name);
        if (it != local_.end()) return &it->second;
        auto jt = known_.find(name);
        return jt != known_.end() ? &jt->second : nullptr;
    }

    // The next value token, separators skipped; null when something else
    // (a brace, a name, the end) comes first.
    const Token* value() {
        while (pos_ < t_.size() && (t_[pos_].kind == Tok::semicolon || t_[pos_].kind == Tok::comma)) ++pos_;
        if (pos_ >= t_.size()) return nullptr;
        const Token& t = t_[pos_];
        if (t.kind == Tok::integer || t.kind == Tok::floating || t.kind == Tok::string) {
            ++pos_;
            return &t;
        }
        return nullptr;
    }

    // Counts every token left, separators and braces too, so it is an upper bound on the values
    // still to come.
    size_t values_left() const { return t_.size() - pos_; }

    // Writes the low bytes first whatever the host's byte order, and drops the rest: 0x12345 in
    // two bytes gives 45 23.
    static void put(std::vector<uint8_t>* out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    // Takes the next value, converts it to the member's type and appends it to out. as_count
    // receives the integer form, which read_members may use as an array size; a string leaves it
    // as the caller set it.
    HRESULT read_prim(Prim p, std::vector<uint8_t>* out, uint32_t* as_count) {
        const Token* t = value();
        if (!t) return D3DXFERR_BADVALUE;
        if (p == Prim::string) {
            if (t->kind != Tok::string) return D3DXFERR_BADVALUE;
            // A string lies inline with its terminating zero, so the offsets of the members after
            // it depend on its length. In SkinWeights, nWeights follows the name directly.
            out->insert(out->end(), t->text.begin(), t->text.end());
            out->push_back(0);
            return S_OK;
        }
        if (t->kind == Tok::string) return D3DXFERR_BADVALUE;
        const double d = t->number;
        // A float where an integer is wanted is truncated within 32 bits; one
        // that is not a number counts as 0.
        const uint32_t i = t->kind == Tok::integer ? t->integer
                           : std::isnan(d)         ? 0u
                                                   : static_cast<uint32_t>(static_cast<int64_t>(
                                                         std::clamp(d, -2147483648.0, 4294967295.0)));
        *as_count = i;
        // i holds the low 32 bits after truncation: 3.7 becomes 3, and -1.5 becomes -1, which is
        // 0xFFFFFFFF here. Signed and unsigned types of one width can share a case because their
        // bytes are the same.
        switch (p) {
        case Prim::word: case Prim::sword: put(out, i, 2); break;
        case Prim::dword: case Prim::sdword: put(out, i, 4); break;
        case Prim::chr: case Prim::uchr: put(out, i, 1); break;
        case Prim::floating: {
            const float f = static_cast<float>(d);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(out, bits, 4);
            break;
        }
        case Prim::dbl: {
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(out, bits, 8);
            break;
        }
        default: return D3DXFERR_BADTYPE;
        }
        return S_OK;
    }

    // Appends one element of tpl to out, member by member, calling itself for members that are
    // templates. The depth limit ends the recursion for a template that contains itself.
    HRESULT read_members(const Template& tpl, std::vector<uint8_t>* out, int depth) {
        if (depth > kMaxDepth) return D3DXFERR_BADTYPE;
        // Made anew for each element, so an array size can come from an earlier member of the same
        // template element, not from an enclosing one.
        std::map<std::string, uint32_t> counts;
        for (const Member& m : tpl.members) {
            // The number of elements, the product of the dimensions. For MeshFace data "3;0,1,2;"
            // the first member stores 3 under nFaceVertexIndices; the array's dimension finds that
            // name, so n becomes 3 and three DWORDs follow.
            uint64_t n = 1;
            if (m.is_array) {
                for (const std::string& d : m.dims) {
                    uint64_t k;
                    if (!d.empty() && d[0] >= '0' && d[0] <= '9') {
                        k = std::strtoull(d.c_str(), nullptr, 10);
                    } else {
                        auto it = counts.find(d);
                        if (it == counts.end()) return D3DXFERR_BADARRAYSIZE;
                        k = it->second;
                    }
                    n *= k;
                    // Every element takes at least one value of the data.
                    if (n > values_left()) return D3DXFERR_BADARRAYSIZE;
                }
            }
            const Template* sub = nullptr;
            if (m.prim == Prim::none) {
                sub = find_template(m.type_name);
                if (!sub) return D3DXFERR_BADTYPE;
                // An element of a template without members would have no data to read, so such a
                // type is refused unless the array has no elements.
                if (n > 0 && sub->members.empty()) return D3DXFERR_BADTYPE;
            }
            for (uint64_t e = 0; e < n; ++e) {
                uint32_t as_count = 0;
                const HRESULT hr = sub ? read_members(*sub, out, depth + 1) : read_prim(m.prim, out, &as_count);
                if (FAILED(hr)) return hr;
                // Array members are not recorded, so a later dimension that names one fails with
                // D3DXFERR_BADARRAYSIZE. A nested template or a string is recorded as 0.
                if (!m.is_array) counts[m.name] = as_count;
            }
        }
        return S_OK;
    }

    // Reads type name, optional object name, opening brace, optional GUID, member data and then
    // children up to the closing brace. Nothing in the tokens marks where the data ends, so the
    // template must be known and its members read before a child can be recognised.
    HRESULT parse_object(Node* node, int depth) {
        if (depth > kMaxDepth) return D3DXFERR_PARSEERROR;
        // Both callers have just seen a name token at pos_, so the index needs no check.
        const Template* tpl = find_template(t_[pos_].text);
        if (!tpl) return D3DXFERR_BADTYPE;
        ++pos_;
        node->type = tpl->guid;
        if (peek() && peek()->kind == Tok::name) {
            node->name = peek()->text;
            ++pos_;
        }
        if (!accept(Tok::obrace)) return D3DXFERR_PARSEERROR;
        if ((peek() && peek()->kind == Tok::guid) || (peek() && peek()->kind == Tok::oangle)) {
            if (!parse_guid(&node->id)) return D3DXFERR_PARSEERROR;
        }
        // The depth starts again at 0, since template nesting is counted apart from object
        // nesting.
        HRESULT hr = read_members(*tpl, &node->data, 0);
        if (FAILED(hr)) return hr;
        for (;;) {
            const Token* t = peek();
            if (!t) return D3DXFERR_PARSEERROR;
            if (t->kind == Tok::cbrace) {
                ++pos_;
                return S_OK;
            }
            // value() skips separators before a value, not after it: once "1;2;3;;" is read, the
            // last two semicolons are still here.
            if (t->kind == Tok::semicolon || t->kind == Tok::comma) {
                ++pos_;
                continue;
            }
            // A reference holds a name, a GUID or both. Its target is left open until resolve
            // runs.
            if (t->kind == Tok::obrace) {  // a reference
                ++pos_;
                Child c;
                c.reference = true;
                t = peek();
                if (t && t->kind == Tok::name) {
                    c.ref_name = t->text;
                    ++pos_;
                }
                if (peek() && (peek()->kind == Tok::guid || peek()->kind == Tok::oangle)) {
                    if (!parse_guid(&c.ref_guid)) return D3DXFERR_PARSEERROR;
                    c.ref_has_guid = true;
                }
                if (!accept(Tok::cbrace)) return D3DXFERR_PARSEERROR;
                // Braces with nothing inside name no target, so there would be nothing to resolve.
                if (c.ref_name.empty() && !c.ref_has_guid) return D3DXFERR_BADDATAREFERENCE;
                node->children.push_back(std::move(c));
                continue;
            }
            if (t->kind != Tok::name) return D3DXFERR_PARSEERROR;
            auto child = std::make_shared<Node>();
            hr = parse_object(child.get(), depth + 1);
            if (FAILED(hr)) return hr;
            Child c;
            c.node = std::move(child);
            node->children.push_back(std::move(c));
        }
    }

    // Lists the objects in file order, each parent before its children. References are passed
    // over: they have no node yet, and their targets are listed at their own place.
    static void collect(const std::shared_ptr<Node>& n, std::vector<std::shared_ptr<Node>>* all) {
        all->push_back(n);
        for (const Child& c : n->children) {
            if (!c.reference) collect(c.node, all);
        }
    }

    HRESULT resolve(Model* model) {
        std::vector<std::shared_ptr<Node>> all;
        for (const auto& n : model->top) collect(n, &all);
        std::map<std::string, std::shared_ptr<Node>> by_name;
        // Going backwards lets earlier objects overwrite later ones, so of two objects with the
        // same name the first in the file is the target.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (!(*it)->name.empty()) by_name[(*it)->name] = *it;
        }
        for (const auto& n : all) {
            for (Child& c : n->children) {
                if (!c.reference) continue;
                // With a name present the search goes by name alone; the GUID is used when there
                // is no name, and the first object in file order that has it is taken.
                if (!c.ref_name.empty()) {
                    auto it = by_name.find(c.ref_name);
                    if (it != by_name.end()) c.node = it->second;
                } else {
                    for (const auto& m : all) {
                        if (m->id == c.ref_guid) {
                            c.node = m;
                            break;
                        }
                    }
                }
                // One missing target fails the whole file. After a successful parse every child
                // therefore has a node, which GetChild, tree_bytes and the enumerator's search
                // count on.
                if (!c.node) return D3DXFERR_BADDATAREFERENCE;
            }
        }
        return S_OK;
    }

    std::vector<Token> t_;
    // Held by reference, so the caller's map must outlive the parser.
    const TemplateMap& known_;
    TemplateMap local_;
    size_t pos_ = 0;
};

// Checks the 16-byte header, four fields of four characters for magic, version, encoding and float
// size, and passes the rest on as tokens. "xof 0303txt 0032" means plain text with doubles false.
// A failure may leave the model partly filled, so callers discard it.
HRESULT read_file(const uint8_t* p, size_t n, const TemplateMap& known, Model* model) {
    if (!p || n < 16) return D3DXFERR_BADFILE;
    if (std::memcmp(p, "xof ", 4) != 0) return D3DXFERR_BADFILETYPE;
    if (std::memcmp(p + 4, "0302", 4) != 0 && std::memcmp(p + 4, "0303", 4) != 0)
        return D3DXFERR_BADFILEVERSION;
    bool doubles;
    if (std::memcmp(p + 12, "0032", 4) == 0) doubles = false;
    else if (std::memcmp(p + 12, "0064", 4) == 0) doubles = true;
    else return D3DXFERR_BADFILEFLOATSIZE;
    const std::string format(reinterpret_cast<const char*>(p + 8), 4);
    std::vector<uint8_t> inflated;
    const uint8_t* body = p + 16;
    size_t body_n = n - 16;
    bool text;
    if (format == "txt " || format == "bin ") {
        text = format == "txt ";
    } else if (format == "tzip" || format == "bzip") {
        text = format == "tzip";
        // Inflating takes the file with its header, whereas read_tokens gets the body alone. body
        // then points into inflated, which must live until the tokens are read.
        const HRESULT hr = inflate_blocks(p, n, &inflated);
        if (FAILED(hr)) return hr;
        body = inflated.data();
        body_n = inflated.size();
    } else {
        return D3DXFERR_BADFILETYPE;
    }
    std::vector<Token> tokens;
    const HRESULT hr = read_tokens(body, body_n, text, doubles, &tokens);
    if (FAILED(hr)) return hr;
    Parser parser(std::move(tokens), known);
    return parser.parse(model);
}

// ---- files read before ----

// The object trees of files read before, by the templates known when they
// were read (one of the registered maps, or none) and the files' whole
// bytes: a scene that loads its scenery anew for each floor enumerates the
// trees it read the last time instead of reading the text again. Nothing
// changes a tree once read, so enumerations share it. Bounded by the bytes
// kept (the files' and their objects'); past the bound the set is dropped
// and filled again.
constexpr size_t kKeptFileBytes = size_t{8} << 20;

// known is compared as an address and never followed, so it has to be null or a map that is not
// freed. The same bytes under other templates make a separate entry.
struct kept_file_t {
    const TemplateMap* known = nullptr;
    std::string bytes;
    std::shared_ptr<Model> model;
};

struct kept_files_t {
    std::mutex lock;
    // Keyed by the hash of the file's bytes. Different files may share a hash, so find_kept_file
    // compares the bytes in full.
    std::unordered_multimap<size_t, kept_file_t> files;
    size_t bytes = 0;
};

kept_files_t& kept_files() {
    // Allocated once and not deleted, so it is not destroyed at program exit while something may
    // still use it.
    static auto* kept = new kept_files_t;
    return *kept;
}

// An estimate of a tree's memory, without allocator overhead. References are skipped because their
// target is counted where it is nested, and because one that points to an enclosing object would
// make the recursion endless.
size_t tree_bytes(const Node& n) {
    size_t total = sizeof n + n.name.size() + n.data.size() + n.children.size() * sizeof(Child);
    for (const Child& c : n.children)
        if (!c.reference && c.node) total += tree_bytes(*c.node);
    return total;
}

// Returns shared ownership, so the tree stays alive for its enumerators even if the set is cleared
// right after.
std::shared_ptr<Model> find_kept_file(const TemplateMap* known, size_t hash, std::string_view bytes) {
    kept_files_t& kept = kept_files();
    std::lock_guard guard(kept.lock);
    const auto [first, last] = kept.files.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (it->second.known == known && it->second.bytes == bytes) return it->second.model;
    return nullptr;
}

// Adds up the cost before taking the lock, which keeps other threads waiting less. Two threads
// that both missed the same file may each store it; lookups then find either copy, and both count
// towards the bound.
void keep_file(const TemplateMap* known, size_t hash, std::string_view bytes, std::shared_ptr<Model> model) {
    size_t cost = bytes.size() + sizeof(Model);
    for (const auto& n : model->top) cost += tree_bytes(*n);
    for (const Template& t : model->templates) cost += sizeof t + t.members.size() * sizeof(Member);
    kept_files_t& kept = kept_files();
    std::lock_guard guard(kept.lock);
    // Tested before the clearing below, so a file too large to keep does not drop the others.
    if (cost > kKeptFileBytes) return;
    // With 6 MiB kept and a cost of 3 MiB the sum of 9 passes the bound of 8, so everything goes
    // and 3 MiB remain.
    if (kept.bytes + cost > kKeptFileBytes) {
        kept.files.clear();
        kept.bytes = 0;
    }
    kept.files.emplace(hash, kept_file_t{known, std::string(bytes), std::move(model)});
    kept.bytes += cost;
}

// ---- COM objects ----

class XFile;

class XEnum;

// A view of one node. It shares the model, so the tree outlives the enumerator if need be, and
// holds a counted reference to the enumerator that GetEnum gives out. reference_ tells how this
// view was reached: the same node can be seen through a reference and at its own place.
class XData final : public platform::com::object<ID3DXFileData> {
public:
    XData(std::shared_ptr<Model> model, std::shared_ptr<Node> node, bool reference, ID3DXFileEnumObject* owner)
        : model_(std::move(model)), node_(std::move(node)), reference_(reference), owner_(owner) {
        if (owner_) owner_->AddRef();
    }
    ~XData() override {
        if (owner_) owner_->Release();
    }
    HRESULT GetEnum(ID3DXFileEnumObject** out) override {
        if (!out) return E_POINTER;
        *out = owner_;
        if (owner_) owner_->AddRef();
        return owner_ ? S_OK : E_FAIL;
    }
    // The size includes the terminating zero: "Box" needs 4. A null name just asks for the size. A
    // buffer that is too small fails before the size is updated, so the caller has to ask again
    // with null to learn it.
    HRESULT GetName(char* name, SIZE_T* size) override {
        if (!size) return E_POINTER;
        const SIZE_T need = node_->name.size() + 1;
        if (name) {
            if (*size < need) return D3DXFERR_BADVALUE;
            std::memcpy(name, node_->name.c_str(), need);
        }
        *size = need;
        return S_OK;
    }
    HRESULT GetId(GUID* id) override {
        if (!id) return E_POINTER;
        *id = node_->id;
        return S_OK;
    }
    // Gives out the node's own bytes without a copy, which is why Unlock has nothing to do. Other
    // enumerations may share the same tree, so the bytes must not be written, and they must not be
    // used after the last owner of the tree is gone.
    HRESULT Lock(SIZE_T* size, const void** data) override {
        if (!size || !data) return E_POINTER;
        *size = node_->data.size();
        *data = node_->data.data();
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetType(GUID* type) override {
        if (!type) return E_POINTER;
        *type = node_->type;
        return S_OK;
    }
    BOOL IsReference() override { return reference_ ? TRUE : FALSE; }
    HRESULT GetChildren(SIZE_T* count) override {
        if (!count) return E_POINTER;
        *count = node_->children.size();
        return S_OK;
    }
    HRESULT GetChild(SIZE_T index, ID3DXFileData** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index >= node_->children.size()) return E_INVALIDARG;
        // For a reference c.node is the target itself, so name, data and children read through the
        // new view are the target's, and IsReference alone shows the difference.
        const Child& c = node_->children[index];
        *out = new XData(model_, c.node, c.reference, owner_);
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXFileData; }

private:
    std::shared_ptr<Model> model_;
    std::shared_ptr<Node> node_;
    bool reference_;
    ID3DXFileEnumObject* owner_;
};

// Gives access to a model's top-level objects and searches the whole tree. It holds a counted
// reference to its file object, which must not be null, and shares the model with other
// enumerators of the same kept file.
class XEnum final : public platform::com::object<ID3DXFileEnumObject> {
public:
    XEnum(std::shared_ptr<Model> model, ID3DXFile* file) : model_(std::move(model)), file_(file) {
        file_->AddRef();
    }
    ~XEnum() override { file_->Release(); }
    HRESULT GetFile(ID3DXFile** out) override {
        if (!out) return E_POINTER;
        *out = file_;
        file_->AddRef();
        return S_OK;
    }
    HRESULT GetChildren(SIZE_T* count) override {
        if (!count) return E_POINTER;
        *count = model_->top.size();
        return S_OK;
    }
    HRESULT GetChild(SIZE_T index, ID3DXFileData** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index >= model_->top.size()) return E_INVALIDARG;
        *out = new XData(model_, model_->top[index], false, this);
        return S_OK;
    }
    HRESULT GetDataObjectById(REFGUID id, ID3DXFileData** out) override {
        return find([&](const Node& n) { return n.id == id; }, out);
    }
    HRESULT GetDataObjectByName(const char* name, ID3DXFileData** out) override {
        if (!name) return E_POINTER;
        return find([&](const Node& n) { return n.name == name; }, out);
    }
    const Model& model() const { return *model_; }

protected:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXFileEnumObject; }

private:
    // A depth-first search with its own stack that returns the first match in file order, as a
    // view not marked as a reference.
    template <class Pred> HRESULT find(Pred pred, ID3DXFileData** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Filled in reverse so that the first object is popped first. With A holding B, followed
        // by C, the order of visits is A, B, C.
        std::vector<std::shared_ptr<Node>> stack(model_->top.rbegin(), model_->top.rend());
        while (!stack.empty()) {
            auto n = stack.back();
            stack.pop_back();
            if (pred(*n)) {
                *out = new XData(model_, n, false, this);
                return S_OK;
            }
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
                // Following references would visit targets twice, and without end if one points to
                // an enclosing object.
                if (!it->reference) stack.push_back(it->node);
            }
        }
        return D3DXFERR_NOTFOUND;
    }
    std::shared_ptr<Model> model_;
    ID3DXFile* file_;
};

// Holds the templates registered so far and reads files by them. templates_ points to a map that
// is never altered in place: each registration swaps in another one, so other file objects and the
// kept files can go on using the old.
class XFile final : public platform::com::object<ID3DXFile> {
public:
    HRESULT CreateEnumObject(LPCVOID source, D3DXF_FILELOADOPTIONS options, ID3DXFileEnumObject** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!source) return E_POINTER;
        // Owns the bytes when the source is a file on disk; p and whole point into it, so it has
        // to last until keep_file has copied them.
        std::vector<uint8_t> bytes;
        const uint8_t* p;
        size_t n;
        if (options == D3DXF_FILELOAD_FROMMEMORY) {
            // What source points to depends on the options: a structure with address and size
            // here, a path in the branch below.
            const auto* mem = static_cast<const D3DXF_FILELOADMEMORY*>(source);
            p = static_cast<const uint8_t*>(mem->lpMemory);
            n = mem->dSize;
        } else if (options == D3DXF_FILELOAD_FROMFILE) {
            FILE* f = std::fopen(static_cast<const char*>(source), "rb");
            if (!f) return D3DXFERR_BADFILE;
            uint8_t buf[65536];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
            std::fclose(f);
            p = bytes.data();
            n = bytes.size();
        } else {
            return E_NOTIMPL;
        }
        // Only the registered maps live on; a map of this file's own may be
        // freed and its address reused, so its files are read each time.
        const std::string_view whole(reinterpret_cast<const char*>(p), n);
        const size_t hash = shared_ ? std::hash<std::string_view>{}(whole) : 0;
        if (shared_) {
            if (auto kept = find_kept_file(templates_.get(), hash, whole)) {
                *out = new XEnum(std::move(kept), this);
                return S_OK;
            }
        }
        auto model = std::make_shared<Model>();
        const HRESULT hr = read_file(p, n, known(), model.get());
        if (FAILED(hr)) return hr;
        // The model is passed as a copy of the pointer, since the enumerator below still needs it.
        // It must not be changed from here on.
        if (shared_) keep_file(templates_.get(), hash, whole, model);
        *out = new XEnum(std::move(model), this);
        return S_OK;
    }
    // Adds the templates of a text to those known. If another file object registered the same text
    // on the same base, its resulting map is taken over; otherwise the text is read and merged
    // into a copy. On failure the known templates stay as they were.
    HRESULT RegisterTemplates(LPCVOID data, SIZE_T size) override {
        // Every X file loaded registers the same standard texts: a text of
        // templates alone reads the same whatever is registered before it,
        // so the templates known after it are worked out once for each
        // templates known before it and shared after that.
        std::string text;
        if (data && size > 0) text.assign(static_cast<const char*>(data), size);
        const TemplateMap* before = templates_.get();
        if (shared_ && !text.empty()) {
            std::lock_guard lock(registered_mutex());
            const auto it = registered().find({before, text});
            if (it != registered().end()) {
                templates_ = it->second;
                return S_OK;
            }
        }
        Model model;
        // Read without holding the lock, so two threads may work on the same text at once.
        // try_emplace keeps the first result; the other thread goes on with a map of its own and
        // shared_ false.
        const HRESULT hr = read_file(static_cast<const uint8_t*>(data), size, known(), &model);
        if (FAILED(hr)) return hr;
        // Copied, not extended, because the old map may be in use by other file objects and its
        // address may be a key.
        auto after = before ? std::make_shared<TemplateMap>(*before) : std::make_shared<TemplateMap>();
        // A template whose name is already known is replaced by the new one.
        for (auto& t : model.templates) (*after)[t.name] = std::move(t);
        bool kept = false;
        if (shared_ && !text.empty() && model.top.empty()) {
            std::lock_guard lock(registered_mutex());
            // Once the table is full, further texts still register, but this object's files are
            // then parsed on every load.
            if (registered().size() < kRegisteredTexts)
                kept = registered().try_emplace({before, std::move(text)}, after).second;
        }
        // A map of this file's own may be freed and its address reused: only
        // the kept ones serve as keys.
        shared_ = kept;
        templates_ = std::move(after);
        return S_OK;
    }
    HRESULT RegisterEnumTemplates(ID3DXFileEnumObject* enum_object) override {
        if (!enum_object) return E_POINTER;
        // The templates are reachable through XEnum's own model() and not through the interface,
        // so an enumerator of another class is refused.
        const auto* e = dynamic_cast<const XEnum*>(enum_object);
        if (!e) return E_INVALIDARG;
        auto after = templates_ ? std::make_shared<TemplateMap>(*templates_) : std::make_shared<TemplateMap>();
        // Copied, where RegisterTemplates moves: this model belongs to the enumerator and may also
        // be among the kept files.
        for (const auto& t : e->model().templates) (*after)[t.name] = t;
        templates_ = std::move(after);
        // The merged map belongs to this object alone, so its address must not serve as a key for
        // kept files.
        shared_ = false;
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXFile; }

private:
    // Gives the parser an empty map when nothing is registered. The caches use the bare pointer
    // instead, where null stands for that state.
    const TemplateMap& known() const {
        static const TemplateMap none;
        return templates_ ? *templates_ : none;
    }

    // The templates known after a text registered on top of those known
    // before it (null: none), for texts of templates alone; never freed, so
    // that their addresses stay keys.
    static constexpr size_t kRegisteredTexts = 16;
    using registered_key_t = std::pair<const TemplateMap*, std::string>;
    // Keys form chains: text A on nothing gives map M under (null, A), and text B after it is
    // stored under (M, B). A second file object registering A and then B ends at the same address,
    // which is what lets it find the files kept by the first.
    static std::map<registered_key_t, std::shared_ptr<const TemplateMap>>& registered() {
        static std::map<registered_key_t, std::shared_ptr<const TemplateMap>> texts;
        return texts;
    }
    static std::mutex& registered_mutex() {
        static std::mutex m;
        return m;
    }

    std::shared_ptr<const TemplateMap> templates_;  // null: none registered
    bool shared_ = true;  // templates_ is null or one of the registered maps
};

}  // namespace

// The header has to start at the first character, as read_file expects it at offset 0. The
// brackets after members, such as [...] and [Material], are restrictions that the parser skips. A
// count like nVertices must stand before the array that names it, since read_members looks sizes
// up among the members already read.
const char D3DRM_XTEMPLATES[] = R"(xof 0303txt 0032
template Header { <3D82AB43-62DA-11CF-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11CF-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11CF-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11CF-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Boolean { <4885AE61-78E8-11CF-8F52-0040333594A3> WORD truefalse; }
template Boolean2d { <4885AE63-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template MaterialWrap { <4885AE60-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template TextureFilename { <A42790E1-7810-11CF-8F52-0040333594A3> STRING filename; }
template Material { <3D82AB4D-62DA-11CF-AB39-0020AF71E433> ColorRGBA faceColor; FLOAT power;
  ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template MeshFace { <3D82AB5F-62DA-11CF-AB39-0020AF71E433> DWORD nFaceVertexIndices;
  array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshFaceWraps { <4885AE62-78E8-11CF-8F52-0040333594A3> DWORD nFaceWrapValues;
  array Boolean2d faceWrapValues[nFaceWrapValues]; }
template MeshTextureCoords { <F6F23F40-7686-11CF-8F52-0040333594A3> DWORD nTextureCoords;
  array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { <F6F23F42-7686-11CF-8F52-0040333594A3> DWORD nMaterials; DWORD nFaceIndexes;
  array DWORD faceIndexes[nFaceIndexes]; [Material] }
template MeshNormals { <F6F23F43-7686-11CF-8F52-0040333594A3> DWORD nNormals; array Vector normals[nNormals];
  DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <1630B821-7842-11CF-8F52-0040333594A3> DWORD nVertexColors;
  array IndexedColor vertexColors[nVertexColors]; }
template Mesh { <3D82AB44-62DA-11CF-AB39-0020AF71E433> DWORD nVertices; array Vector vertices[nVertices];
  DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <F6F23F41-7686-11CF-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11CF-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11CF-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11CF-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey { <10DD46A8-775B-11CF-8F52-0040333594A3> DWORD keyType; DWORD nKeys;
  array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { <E2BF56C0-840F-11CF-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11CF-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11CF-AB39-0020AF71E433> [Animation] }
template XSkinMeshHeader { <3CF169CE-FF7C-44AB-93C0-F78F62D172E2> WORD nMaxSkinWeightsPerVertex;
  WORD nMaxSkinWeightsPerFace; WORD nBones; }
template VertexDuplicationIndices { <B8D65549-D7C9-4995-89CF-53A9A8B031E3> DWORD nIndices;
  DWORD nOriginalVertices; array DWORD indices[nIndices]; }
template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB> STRING transformNodeName; DWORD nWeights;
  array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights]; Matrix4x4 matrixOffset; }
template AnimTicksPerSecond { <9E415A43-7BA6-4A73-8743-B73D47E88476> DWORD AnimTicksPerSecond; }
)";
// Leaves out the terminating zero, so the size covers the text alone.
const SIZE_T D3DRM_XTEMPLATE_BYTES = sizeof(D3DRM_XTEMPLATES) - 1;

// The new object knows no templates. Until some are registered, a file can use just the types it
// declares itself; an object of another type fails with D3DXFERR_BADTYPE.
HRESULT D3DXFileCreate(ID3DXFile** out) {
    if (!out) return E_POINTER;
    *out = new XFile();
    return S_OK;
}
