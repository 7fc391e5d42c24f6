#pragma once
// Grouping objects of the $$geometry section:
//   entity    a body of lines closed by "end", with its own base position
//             (origin/position lines); a named entity can be placed again by
//             its name anywhere later in the same compilation;
//   array     a body repeated along up to three step vectors;
//   rotation  a body repeated, each copy turned once more about an axis.
// The compiler's root entity reads and paints the whole section.

#include <cstdint>
#include <vector>

#include "geometryfunctor.h"
#include "kmatrix.h"
#include "kstring.h"
#include "vect3r.h"

class GeometryEntity : public GeometryFunctor {
public:
    // Own transform: empty until the body is parsed, then the identity moved
    // by the body's origin and position lines.
    kmatrix transform;
    // The body's objects in line order; a named entity may appear several
    // times and is owned by the entity registry, not by this list.
    std::vector<GeometryFunctor*> children;
    // Set while this entity's body is being read: placing the entity by name
    // inside its own body would make painting recurse without end.
    bool bodyopen = false;
    // Set when the body stopped at a section header ("$$...") instead of at
    // "end". Normal for the section's root; an unclosed body for any other.
    bool headerreached = false;
    // Where that header line starts in the file (-1: none reached).
    int64_t headeroffset = -1;
    // Set when reading stopped for good inside this body (bodies nested too
    // deeply); the section then fails.
    bool abandoned = false;
    // Set on the section's root (Read): its body ends at the next section
    // header only, as an "end" there closes no body.
    bool sectionroot = false;

    GeometryEntity() = default;
    ~GeometryEntity() override;

    // The body reader shared by entities, arrays, rotations and the root.
    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    // Paints every child with parent x transform (transform alone without a
    // parent).
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
    // Reads a whole body from the file, as the section reader does on the root.
    virtual bool Read(FILE* file);

    // Destroys every child that the entity registry does not own, then empties
    // the list.
    void ReleaseChildren();

protected:
    // The entity's own body reader, whatever the class.
    bool ParseBody(FILE* file);
    // The transform this entity paints its children with.
    kmatrix ChildTransform(const kmatrix* parent) const;
};

// A vector word that does not hold three numbers keeps the given default.
vect3r ReadVector(const kstring& word, vect3r fallback);

// The vector as a 3 x 1 column, the form the transform makers take.
kmatrix Column3(const vect3r& v);

// Bodies may nest this deep; reading and painting recurse once per level.
constexpr int32_t kMaxBodyNesting = 1000;

class GeometryArray : public GeometryEntity {
public:
    uint32_t count1 = 1;  // copies along each step vector, each at least 1
    uint32_t count2 = 1;
    uint32_t count3 = 1;
    kmatrix steps;        // 4 x 3: columns the step vectors (x, y, z, 0)

    // Syntax: array count1 step1 [count2 step2 [count3 step3]], then a body.
    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;

private:
    struct placements;
    void Place(const kmatrix* parent, placements& p) const;
    // The array that is this one's whole body, when it is a single row
    // placed from each copy as it is; null otherwise.
    const GeometryArray* NestedRow() const;
};

class GeometryRotation : public GeometryEntity {
public:
    kmatrix rotation;     // 4 x 4 turn about the axis through the origin; empty for a zero axis
    vect3r pivot{0.0f, 0.0f, 0.0f};  // the origin the axis passes through
    vect3r turnaxis{0.0f, 0.0f, 1.0f};  // the axis as given (not normalised)
    int32_t count = 2;    // copies painted, the first unturned

    // Syntax: rotation angle [count [origin [axis]]], then a body.
    bool Parse(FILE* file, const kstring& line, uint32_t wordcount,
               const kstring* words) override;
    void Paint(const kmatrix* parent) override;
    void Reach(const kmatrix* parent, paintbounds& bounds) const override;
};

// Creates the empty object named by word 0 of a line ("parallelogram",
// "cylinder", "cone", "sphere", "image", "entity", "array", "rotation", case
// sensitive); null for any other word or no word.
GeometryFunctor* CreateGeometryObject(uint32_t wordcount, const kstring* words);

// The engine-wide registry of the named entities of the compilation in
// progress (one compilation at a time; not locked). The registry owns them.
GeometryEntity* FindRegisteredEntity(const kstring& name);
bool IsRegisteredEntity(const GeometryFunctor* object);
void RegisterEntity(const kstring& name, GeometryEntity* entity);
size_t RegisteredEntityCount();
// Destroys every registered entity exactly once and empties the registry.
void ClearEntityRegistry();
