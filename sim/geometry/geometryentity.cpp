#include "geometryentity.h"

#include "compilerlines.h"
#include "geometrylog.h"
#include "paintbounds.h"
#include "paintwork.h"
#include "vect3r.h"

namespace {

const char kPrematureEnd[] =
    "error : premature end of file. Use \"end\" to close an entity definition\n";

bool IsReservedEntityName(const kstring& name) {
    static const char* const reserved[] = {"entity", "image", "array", "cube", "cylinder", "sphere"};
    for (const char* word : reserved)
        if (name == word) return true;
    return false;
}

// Bodies being read right now, the section's root included (one compilation
// at a time, like the entity registry).
int32_t openbodies = 0;

// Marks an entity's body open, and counts it, on every way through its body reader.
struct openbodymark {
    GeometryEntity& entity;
    explicit openbodymark(GeometryEntity& e) : entity(e) {
        entity.bodyopen = true;
        ++openbodies;
    }
    ~openbodymark() {
        entity.bodyopen = false;
        --openbodies;
    }
};

}  // namespace

kmatrix Column3(const vect3r& v) {
    kmatrix column(3, 1);
    column.Element(0) = v.x;
    column.Element(1) = v.y;
    column.Element(2) = v.z;
    return column;
}

// A vector word that does not hold three numbers keeps the given default.
vect3r ReadVector(const kstring& word, vect3r fallback) {
    vect3r read = fallback;
    return ScanVector(read, word) ? read : fallback;
}

GeometryEntity::~GeometryEntity() { ReleaseChildren(); }

void GeometryEntity::ReleaseChildren() {
    for (GeometryFunctor* child : children)
        if (!IsRegisteredEntity(child)) delete child;
    children.clear();
}

bool GeometryEntity::Read(FILE* file) {
    sectionroot = true;
    return Parse(file, kstring(), 0, nullptr);
}

bool GeometryEntity::Parse(FILE* file, const kstring&, uint32_t, const kstring*) {
    return ParseBody(file);
}

bool GeometryEntity::ParseBody(FILE* file) {
    ReleaseChildren();
    transform.SetIdentity4();
    headerreached = false;
    headeroffset = -1;
    abandoned = false;
    openbodymark open(*this);
    if (openbodies > kMaxBodyNesting) {
        GeometryLog("error : entity, array and rotation bodies are nested deeper than %d levels\n",
                    static_cast<int>(kMaxBodyNesting));
        abandoned = true;
        return false;
    }

    kstring line;
    int64_t linestart = std::ftell(file);
    for (; ReadTextLine(file, line, DESCRIPTION_LINE_LIMIT); linestart = std::ftell(file)) {
        NameGeometryLine(file, linestart);
        if (line.length == 0) continue;
        if (line.data[0] == '$') {
            // A section header ends the body; any other '$' line is a comment.
            if (IsHeaderLine(line)) {
                NameGeometryLine(file, -1);
                headerreached = true;
                headeroffset = linestart;
                return true;
            }
            continue;
        }
        std::vector<kstring> words = kstring::Tokenize(line);
        if (words.empty()) continue;
        const uint32_t wordcount = static_cast<uint32_t>(words.size());
        const kstring& keyword = words[0];

        if (keyword == "end") {
            if (!sectionroot) return true;
            // Ending the section here would drop every object after it, and
            // the limits reader would skip them as lines of its own.
            GeometryLog("warning : this \"end\" closes no entity, array or rotation : it is skipped, and the "
                        "$$geometry section goes on to its next header\n");
            continue;
        }

        // A registered name takes the place of any keyword but "end".
        if (GeometryEntity* named = FindRegisteredEntity(keyword)) {
            if (named->bodyopen) {
                GeometryLog("error : entity \"%s\" cannot be placed inside its own definition\n",
                            keyword.c_str());
                continue;
            }
            children.push_back(named);
            continue;
        }

        if (keyword == "origin" || keyword == "position") {
            // Without a vector word the base position stays where it is.
            vect3r move{0.0f, 0.0f, 0.0f};
            if (wordcount >= 2 && !ScanVector(move, words[1])) move = vect3r{0.0f, 0.0f, 0.0f};
            kmatrix translation;
            kmatrix::MakeTranslation(translation, Column3(move));
            transform = kmatrix::Product(translation, transform);
            if (GeometryVerbose()) {
                GeometryLog("base position is now ");
                GeometryLogVector(transform.At(0, 3), transform.At(1, 3), transform.At(2, 3));
                GeometryLog("\n");
            }
            continue;
        }

        GeometryFunctor* object = nullptr;
        bool named = false;
        if (keyword == "entity") {
            if (wordcount < 2) {
                GeometryLog("error when defining entity with \"%s\" : no entity name provided\n",
                            line.c_str());
                return false;
            }
            const kstring& name = words[1];
            if (FindRegisteredEntity(name) != nullptr) {
                GeometryLog("error : name \"%s\" is already assigned to an entity\n", name.c_str());
                continue;
            }
            if (IsReservedEntityName(name)) {
                GeometryLog("error : name \"%s\" is a reserved keyword\n", name.c_str());
                continue;
            }
            auto* entity = static_cast<GeometryEntity*>(CreateGeometryObject(wordcount, words.data()));
            RegisterEntity(name, entity);
            if (GeometryVerbose()) GeometryLog("created entity \"%s\"\n", name.c_str());
            object = entity;
            named = true;
        } else {
            object = CreateGeometryObject(wordcount, words.data());
            if (object == nullptr) {
                GeometryLog("error : unable to parse object \"%s\"\n", line.c_str());
                continue;
            }
        }

        object->source = sourceline{line, linestart};
        const bool parsed = object->Parse(file, line, wordcount, words.data());

        // A nested body that ran into the next section's header was never
        // closed: reading on would swallow the following sections as geometry.
        auto* body = dynamic_cast<GeometryEntity*>(object);
        if (body != nullptr && (body->headerreached || body->abandoned)) {
            // The body left open is the one to close: its own line is named.
            NameGeometryLine(file, object->source.offset);
            if (body->headerreached) GeometryLog("%s", kPrematureEnd);
            headerreached = body->headerreached;
            abandoned = body->abandoned;
            if (!named) delete object;
            return false;
        }
        if (!parsed) {
            // A named entity stays with the registry, which destroys it later.
            if (!named) delete object;
            continue;
        }
        if (GeometryVerbose()) {
            if (named) GeometryLog("finished entity \"%s\"\n", words[1].c_str());
            else if (keyword == "array") GeometryLog("finished array\n");
        }
        children.push_back(object);
    }
    NameGeometryLine(file, source.offset);
    GeometryLog("%s", kPrematureEnd);
    return false;
}

kmatrix GeometryEntity::ChildTransform(const kmatrix* parent) const {
    if (transform.Empty()) return parent != nullptr ? *parent : kmatrix(4, 4, 1);
    return parent != nullptr ? kmatrix::Product(*parent, transform) : transform;
}

// Each child painted or measured is charged as painting work (paintwork.h):
// entities placed by name in each other multiply like nested arrays.
void GeometryEntity::Paint(const kmatrix* parent) {
    const kmatrix composed = ChildTransform(parent);
    for (GeometryFunctor* child : children) {
        const paintworkscope scope(*child);
        if (!ChargePaintWork()) return;
        child->Paint(&composed);
        if (PaintWorkSpent()) return;
    }
}

void GeometryEntity::Reach(const kmatrix* parent, paintbounds& bounds) const {
    const kmatrix composed = ChildTransform(parent);
    for (const GeometryFunctor* child : children)
        if (ChargePaintWork()) child->Reach(&composed, bounds);
}
