#pragma once
// Managed state: at most one long-lived object of each type for the whole run, shared by
// every command, task and handler that holds the application handle. Registering a type
// that is already registered keeps the first object; fetching a type that was never
// registered is a programming error. Each object guards its own data.
//
// Types are keyed without RTTI so that a type may be named (for example in the command
// table) where it is only declared.
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace zel::lib {

using StateKey = const void*;

template <class T>
struct StateTag {
    static constexpr char id = 0;
};

template <class T>
constexpr StateKey state_key() {
    return &StateTag<std::remove_cv_t<T>>::id;
}

class StateRegistry {
public:
    // Registers `object` unless its type already has one; answers the object that stays.
    template <class T>
    std::shared_ptr<T> manage(std::shared_ptr<T> object) {
        return std::static_pointer_cast<T>(put(state_key<T>(), std::move(object)));
    }

    template <class T, class... Args>
    std::shared_ptr<T> emplace(Args&&... args) {
        return manage(std::make_shared<T>(std::forward<Args>(args)...));
    }

    // The registered object, or a default-made one registered now (plain state with no
    // dependencies, made on first use).
    template <class T>
    std::shared_ptr<T> ensure() {
        if (auto found = try_get<T>()) return found;
        return emplace<T>();
    }

    template <class T>
    std::shared_ptr<T> try_get() const {
        return std::static_pointer_cast<T>(find(state_key<T>()));
    }

    // The registered object; an unregistered type throws std::logic_error (a bug).
    template <class T>
    T& get() const {
        auto found = find(state_key<T>());
        if (!found) throw std::logic_error("estado não registrado");
        return *static_cast<T*>(found.get());
    }

    bool has(StateKey key) const { return find(key) != nullptr; }

    // Lets go of every object (the application's end); each one is destroyed once its other
    // holders let go too.
    void clear();

private:
    std::shared_ptr<void> put(StateKey key, std::shared_ptr<void> object);
    std::shared_ptr<void> find(StateKey key) const;

    mutable std::mutex mutex_;
    std::unordered_map<StateKey, std::shared_ptr<void>> objects_;
};

} // namespace zel::lib
