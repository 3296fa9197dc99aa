#pragma once
// The result of an operation that can fail with a value its callers must look at:
// `boost::system::result<T, E>` that may not be dropped unread (the type is [[nodiscard]], so
// a call or a `co_await` whose result is ignored fails the build; write `(void)` where
// dropping it is the intent).
//
// Propagation, in a function or a coroutine whose own result takes the same error (or one
// that converts from it):
//
//   ZEL_TRY(auto path, caminho({"groups", id}));               // return on failure
//   ZEL_CO_TRY(auto reply, co_await pedir(app, "GET", path));  // co_return on failure
//   ZEL_CO_CHECK(co_await save(app, meeting));                 // a result without a value
//
// Where the value's type converts from the error too (a JSON value converts from almost
// anything), the `_ERROR` forms build the error as the error:
//
//   ZEL_TRY_ERROR(auto tree, store.notes_tree());               // in a Result<lib::Json, …>
#include <boost/system/result.hpp>

#include <utility>

namespace zel {

template <class T, class E>
class [[nodiscard]] Result : public boost::system::result<T, E> {
public:
    using boost::system::result<T, E>::result;
    Result(const boost::system::result<T, E>& other) : boost::system::result<T, E>(other) {} // NOLINT
    Result(boost::system::result<T, E>&& other) : boost::system::result<T, E>(std::move(other)) {} // NOLINT
};

} // namespace zel

#define ZEL_TRY_CAT2(a, b) a##b
#define ZEL_TRY_CAT(a, b) ZEL_TRY_CAT2(a, b)
#define ZEL_TRY_TEMP ZEL_TRY_CAT(zel_try_, __LINE__)

#define ZEL_TRY_WITH(temp, exit, decl, ...)                                                                            \
    auto temp = (__VA_ARGS__);                                                                                         \
    if (!temp) exit std::move(temp).error();                                                                           \
    decl = std::move(*temp)

#define ZEL_TRY(decl, ...) ZEL_TRY_WITH(ZEL_TRY_TEMP, return, decl, __VA_ARGS__)
#define ZEL_CO_TRY(decl, ...) ZEL_TRY_WITH(ZEL_TRY_TEMP, co_return, decl, __VA_ARGS__)

#define ZEL_TRY_ERROR_WITH(temp, exit, decl, ...)                                                                      \
    auto temp = (__VA_ARGS__);                                                                                         \
    if (!temp) exit {boost::system::in_place_error, std::move(temp).error()};                                          \
    decl = std::move(*temp)

#define ZEL_TRY_ERROR(decl, ...) ZEL_TRY_ERROR_WITH(ZEL_TRY_TEMP, return, decl, __VA_ARGS__)
#define ZEL_CO_TRY_ERROR(decl, ...) ZEL_TRY_ERROR_WITH(ZEL_TRY_TEMP, co_return, decl, __VA_ARGS__)

#define ZEL_CHECK_WITH(temp, exit, ...)                                                                                \
    auto temp = (__VA_ARGS__);                                                                                         \
    if (!temp) exit std::move(temp).error()

#define ZEL_CHECK_ERROR_WITH(temp, exit, ...)                                                                          \
    auto temp = (__VA_ARGS__);                                                                                         \
    if (!temp) exit {boost::system::in_place_error, std::move(temp).error()}

#define ZEL_CHECK(...) ZEL_CHECK_WITH(ZEL_TRY_TEMP, return, __VA_ARGS__)
#define ZEL_CHECK_ERROR(...) ZEL_CHECK_ERROR_WITH(ZEL_TRY_TEMP, return, __VA_ARGS__)
#define ZEL_CO_CHECK(...) ZEL_CHECK_WITH(ZEL_TRY_TEMP, co_return, __VA_ARGS__)
