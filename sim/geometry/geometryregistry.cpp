// The registry of named entities. It owns every named entity of the
// compilation in progress, however many bodies place it.

#include <map>

#include "geometryentity.h"

namespace {

std::map<kstring, GeometryEntity*>& Registry() {
    static std::map<kstring, GeometryEntity*> entityregistry;  // ordered by kstring::Less
    return entityregistry;
}

}  // namespace

GeometryEntity* FindRegisteredEntity(const kstring& name) {
    auto& registry = Registry();
    auto found = registry.find(name);
    return found != registry.end() ? found->second : nullptr;
}

bool IsRegisteredEntity(const GeometryFunctor* object) {
    for (const auto& entry : Registry())
        if (entry.second == object) return true;
    return false;
}

void RegisterEntity(const kstring& name, GeometryEntity* entity) { Registry()[name] = entity; }

size_t RegisteredEntityCount() { return Registry().size(); }

void ClearEntityRegistry() {
    auto& registry = Registry();
    // Named entities may hold one another as children. Their children are
    // released while the registry still knows every named entity, so that no
    // named entity is destroyed as another one's child; then each is
    // destroyed once.
    for (auto& entry : registry) entry.second->ReleaseChildren();
    for (auto& entry : registry) delete entry.second;
    registry.clear();
}
