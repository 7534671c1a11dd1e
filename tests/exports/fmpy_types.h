// Our FMI types seen as the standard's, for the compile-time checks of the
// exported signatures (signatures_fmi*.cpp): FmpyOf<T>::type is T with every
// type of ours that the headers installed with FMPy declare otherwise (an
// enumeration, the callback record) replaced by theirs, through pointers,
// const and function types alike. The headers are FMPy's, read at build time
// from its c-code folder in the Python environment; nothing of them is in
// this tree.
#pragma once

#include <type_traits>

namespace signatures {

template <class T>
struct FmpyOf {
    using type = T;
};
template <class T>
struct FmpyOf<T*> {
    using type = typename FmpyOf<T>::type*;
};
template <class T>
struct FmpyOf<const T> {
    using type = const typename FmpyOf<T>::type;
};
template <class R, class... A>
struct FmpyOf<R(A...)> {
    using type = typename FmpyOf<R>::type(typename FmpyOf<A>::type...);
};
template <class R, class... A>
struct FmpyOf<R(A..., ...)> {
    using type = typename FmpyOf<R>::type(typename FmpyOf<A>::type..., ...);
};

template <class Ours, class Theirs>
inline constexpr bool same = std::is_same_v<typename FmpyOf<Ours>::type, Theirs>;

}  // namespace signatures

// Ours -> theirs, for a type the two declare as different types.
#define QUAYSTONE_FMPY_TYPE(ours, theirs) \
    template <>                           \
    struct signatures::FmpyOf<ours> {     \
        using type = theirs;              \
    }

// A member of our record at the standard's offset, of the standard's type.
#define QUAYSTONE_SAME_MEMBER(ours, theirs, member)                                      \
    static_assert(offsetof(ours, member) == offsetof(theirs, member) &&                  \
                      signatures::same<decltype(ours::member), decltype(theirs::member)>, \
                  #ours "::" #member " is the standard's")

// The exported function has the standard's function type.
#define QUAYSTONE_SAME_SIGNATURE(function, standardType)                    \
    static_assert(signatures::same<decltype(function), standardType>, \
                  #function " has the signature of " #standardType)
