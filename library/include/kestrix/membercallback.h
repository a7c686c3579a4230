// SPDX-License-Identifier: MIT
#ifndef MEMBERCALLBACK_H
#define MEMBERCALLBACK_H

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

/// \file
/// MemberCallback, how the library calls back into a host's object.

/// One object pointer and one member function of that object's class, held
/// without knowing the class, so that one object can call back into another.
///
/// The argument list of the call is the holder's form: MemberCallback<> for a
/// call without arguments, MemberCallback<SComFrame> for a call that takes one
/// frame by value, and so on. Whatever the bound function returns is dropped.
///
/// The holder does not own the object. Binding, testing and calling allocate
/// nothing and take no lock: bind it before any thread that calls it can reach
/// it, and test it before every call.
template <typename... Args>
class MemberCallback
{
public:
    /// An empty holder.
    MemberCallback() = default;

    /// Holds object and its memberFunction, in place of what it held.
    template <class Object, class Result>
    void Bind(Object *object, Result (Object::*memberFunction)(Args...))
    {
        store(object, memberFunction, &invoke<Object, decltype(memberFunction)>);
    }

    /// Holds object and its const memberFunction, in place of what it held.
    template <class Object, class Result>
    void Bind(Object *object, Result (Object::*memberFunction)(Args...) const)
    {
        store(object, memberFunction, &invoke<Object, decltype(memberFunction)>);
    }

    /// Empties the holder.
    void Clear()
    {
        m_object = nullptr;
        m_function = nullptr;
        std::memset(m_member, 0, sizeof m_member);
    }

    /// True until Bind and after Clear.
    bool IsEmpty() const { return m_object == nullptr && m_function == nullptr; }
    /// True when something is bound: !IsEmpty().
    explicit operator bool() const { return !IsEmpty(); }

    /// Calls the bound member function with args. Callers test the holder
    /// first; calling an empty one is not allowed.
    void operator()(Args... args) const { m_function(m_object, m_member, std::forward<Args>(args)...); }

private:
    // Large enough for a member-function pointer of any class on the compilers
    // we build with (MSVC's most general form is the widest).
    static constexpr std::size_t MemberStorageSize = 4 * sizeof(void *);
    using Trampoline = void (*)(void *object, const unsigned char *member, Args... args);

    template <class Member>
    void store(void *object, Member memberFunction, Trampoline trampoline)
    {
        static_assert(sizeof(Member) <= MemberStorageSize, "member-function pointer wider than the holder's storage");
        static_assert(std::is_trivially_copyable<Member>::value, "member-function pointers are trivially copyable");
        static_assert(alignof(Member) <= alignof(void *),
                      "member-function pointer more strictly aligned than the holder's storage");
        m_object = object;
        m_function = trampoline;
        std::memset(m_member, 0, sizeof m_member);
        new (m_member) Member(memberFunction);
    }

    // Restores the typed object and member pointer, then makes the call.
    //
    // GCC cannot tell whether the restored pointer names a virtual function,
    // so it also compiles the branch that reads a vtable pointer from the
    // object's first bytes, and warns when those are padding of a class
    // without one. That branch is never taken for such a class.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    template <class Object, class Member>
    static void invoke(void *object, const unsigned char *member, Args... args)
    {
        const Member memberFunction = *std::launder(reinterpret_cast<const Member *>(member));
        (static_cast<Object *>(object)->*memberFunction)(std::forward<Args>(args)...);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    void *m_object = nullptr;
    Trampoline m_function = nullptr;
    alignas(void *) unsigned char m_member[MemberStorageSize] = {};
};

#endif // MEMBERCALLBACK_H
