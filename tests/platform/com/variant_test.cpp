/*
 * Tests VARIANT, a tagged value that holds numbers, strings, arrays or object pointers, together
 * with its free functions and change_type. Two small classes supply the objects: Blank has
 * IDispatch and Opaque lacks it. Ownership is followed through reference counts, which show
 * whether a copy, move or clear took or dropped a reference. The conversions run as a table of
 * cases, where a refused one must leave the output as it was. Conversions between object types
 * have tests of their own.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <sstream>
#include <string>

#include "platform/com/object.h"

namespace com {
namespace {

// Release answers the count after its own decrement, so the pair gives the current count and
// leaves it unchanged.
std::uint32_t references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// An object with IDispatch but no members, to stand in VT_DISPATCH values.
class Blank final : public Object<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const OLECHAR* const*, std::uint32_t, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    return E_NOTIMPL;
  }
};

// An interface outside the IDispatch chain, for an object that can be held as VT_UNKNOWN but not
// turned into VT_DISPATCH.
struct IOpaque : IUnknown {
  static constexpr IID iid = make_guid("{5A1F0C11-7E2B-4C3D-9A8B-0C1D2E3F4A5B}");
};
class Opaque final : public Object<IOpaque> {};

TEST(Variant, AnswersTheTagOfWhatItHolds) {
  EXPECT_EQ(VARIANT().vt(), VT_EMPTY);
  EXPECT_EQ(VARIANT(std::int32_t{-1}).vt(), VT_I4);
  EXPECT_EQ(VARIANT(std::uint32_t{1}).vt(), VT_UI4);
  EXPECT_EQ(VARIANT(std::uint8_t{1}).vt(), VT_UI1);
  EXPECT_EQ(VARIANT(u"text").vt(), VT_BSTR);
  EXPECT_EQ(VARIANT(ComPtr<IDispatch>(make<Blank>())).vt(), VT_DISPATCH);
  EXPECT_EQ(VARIANT(make<Opaque>()).vt(), VT_UNKNOWN);
  // A null pointer keeps its type tag, whereas the null array below becomes VT_EMPTY.
  EXPECT_EQ(VARIANT(ComPtr<IUnknown>()).vt(), VT_UNKNOWN);
  EXPECT_EQ(VARIANT(SafeArray::of<std::uint8_t>({1})).vt(), VT_ARRAY | VT_UI1);
  // 8195 is 0x2003, which is VT_ARRAY (0x2000) combined with VT_I4 (3). The plain number pins the
  // value itself, not just the names.
  EXPECT_EQ(VARIANT(SafeArray::of<std::int32_t>({1})).vt(), 8195);
  EXPECT_EQ(VARIANT(SafeArray::of<std::uint32_t>({1})).vt(), VT_ARRAY | VT_UI4);
  EXPECT_EQ(VARIANT(SafeArray()).vt(), VT_EMPTY);
}

TEST(Variant, CopiesDuplicateStringsAndArraysAndShareObjects) {
  auto object = make<Blank>();
  VARIANT text(u"name");
  VARIANT bytes(SafeArray::of<std::uint8_t>({1, 2}));
  // The braces matter: with parentheses this line would declare a function with a parameter named
  // object.
  VARIANT held{ComPtr<IDispatch>(object)};
  // One reference belongs to object and one to held. The helper's own has already been released.
  ASSERT_EQ(references(object.get()), 2u);

  VARIANT text_copy = text;
  VARIANT bytes_copy = bytes;
  VARIANT held_copy = held;
  // Equal text at different addresses shows that the string was duplicated.
  EXPECT_NE(text_copy.get_if<Bstr>()->get(), text.get_if<Bstr>()->get());
  EXPECT_NE(bytes_copy.get_if<SafeArray>()->get(), bytes.get_if<SafeArray>()->get());
  EXPECT_EQ(references(object.get()), 3u);
  EXPECT_EQ(text_copy, text);
  EXPECT_EQ(bytes_copy, bytes);
  EXPECT_EQ(held_copy, held);

  bytes_copy.get_if<SafeArray>()->elements<std::uint8_t>()[1] = 9;
  EXPECT_EQ(bytes.get_if<SafeArray>()->elements<std::uint8_t>()[1], 2);

  // The move hands the reference over, so the count stays at 3 for object, held and moved.
  VARIANT moved = std::move(held_copy);
  EXPECT_EQ(references(object.get()), 3u);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(references(object.get()), 2u);
  // Assigning a number releases the old content, which leaves object as the sole holder.
  held = VARIANT(std::int32_t{4});
  EXPECT_EQ(references(object.get()), 1u);
}

TEST(Variant, FreeFunctionsClearAndCopy) {
  auto object = make<Blank>();
  VARIANT v{ComPtr<IDispatch>(object)};
  VARIANT copy;
  EXPECT_EQ(VariantCopy(&copy, &v), S_OK);
  EXPECT_EQ(references(object.get()), 3u);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  // The count falls from 2 to 1 here, so VariantInit releases what the variant held and does not
  // simply overwrite it.
  VariantInit(&v);
  EXPECT_EQ(references(object.get()), 1u);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
  // Copying onto itself must succeed as well, although source and target are the same storage.
  EXPECT_EQ(VariantCopy(&v, &v), S_OK);
}

TEST(Variant, EqualityNeedsSameTypeAndValue) {
  EXPECT_EQ(VARIANT(std::int32_t{5}), VARIANT(std::int32_t{5}));
  // The number is 5 on both sides, but the tags differ, and equality converts nothing.
  EXPECT_NE(VARIANT(std::int32_t{5}), VARIANT(std::uint32_t{5}));
  EXPECT_EQ(VARIANT(u"a"), VARIANT(Bstr(u"a")));
  // A null string is the empty string.
  EXPECT_EQ(VARIANT(Bstr()), VARIANT(u""));
}

TEST(Variant, DescribesItselfForMessages) {
  EXPECT_EQ(describe_variant(VARIANT(std::uint32_t{7})), "VT_UI4 7");
  // The text comes out in UTF-8: each U+00E9 is written as the two bytes C3 A9.
  EXPECT_EQ(describe_variant(VARIANT(u"\u00E9t\u00E9")), "VT_BSTR \"\xC3\xA9t\xC3\xA9\"");
  EXPECT_EQ(describe_variant(VARIANT(SafeArray::of<std::uint8_t>({1, 255}))),
            "VT_ARRAY|VT_UI1 [1, 255]");
  std::ostringstream out;
  out << VARIANT();
  EXPECT_EQ(out.str(), "VT_EMPTY");
}

// One conversion: the input, the target type, and the result code. For refused conversions out is
// left empty and is not compared.
struct ChangeTypeCase {
  const char* what;
  VARIANT in;
  VARTYPE to;
  HRESULT expected;
  VARIANT out;  // what the conversion gives when it succeeds
};

// Lets gtest print a failing case by its description.
std::ostream& operator<<(std::ostream& os, const ChangeTypeCase& c) {
  return os << c.what;
}

class ChangeType : public testing::TestWithParam<ChangeTypeCase> {};

TEST_P(ChangeType, ConvertsOrRefuses) {
  const ChangeTypeCase& c = GetParam();
  // Starts with a value that no row produces, so a refused conversion that touched the output
  // would be noticed.
  VARIANT out(u"untouched");
  // The streamed part is evaluated when the check fails, and runs the conversion again to name the
  // code it gave.
  EXPECT_EQ(change_type(c.in, c.to, out), c.expected)
      << describe_hresult(change_type(c.in, c.to, out));
  if (succeeded(c.expected)) {
    EXPECT_EQ(out, c.out);
  } else {
    EXPECT_EQ(out, VARIANT(u"untouched"));
  }
}

using I4 = std::int32_t;
using UI4 = std::uint32_t;
using UI1 = std::uint8_t;
constexpr I4 kI4Max = std::numeric_limits<I4>::max();
constexpr I4 kI4Min = std::numeric_limits<I4>::min();

// Text is rounded before its range is checked: -0.4 becomes 0 and so fits an unsigned type. A tie
// goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 2.51 is past the tie and gives
// 3. Three refusals are kept apart: DISP_E_OVERFLOW for a number outside the target's range,
// DISP_E_TYPEMISMATCH for a value with no meaning in the target, and DISP_E_BADVARTYPE for a
// target type that is not supported.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeType,
    testing::Values(
        ChangeTypeCase{"same type copies", VARIANT(I4{-3}), VT_I4, S_OK, VARIANT(I4{-3})},
        ChangeTypeCase{"i4 to ui1", VARIANT(I4{255}), VT_UI1, S_OK, VARIANT(UI1{255})},
        ChangeTypeCase{"i4 to ui1 overflows", VARIANT(I4{256}), VT_UI1, DISP_E_OVERFLOW, {}},
        ChangeTypeCase{
            "negative i4 to ui4 overflows", VARIANT(I4{-1}), VT_UI4, DISP_E_OVERFLOW, {}},
        ChangeTypeCase{"ui4 to i4", VARIANT(UI4{0x7FFFFFFF}), VT_I4, S_OK, VARIANT(kI4Max)},
        ChangeTypeCase{"ui4 to i4 overflows", VARIANT(UI4{0x80000000}), VT_I4, DISP_E_OVERFLOW, {}},
        ChangeTypeCase{"ui1 to ui4", VARIANT(UI1{9}), VT_UI4, S_OK, VARIANT(UI4{9})},
        ChangeTypeCase{"empty to number", VARIANT(), VT_UI4, S_OK, VARIANT(UI4{0})},
        ChangeTypeCase{"empty to string", VARIANT(), VT_BSTR, S_OK, VARIANT(u"")},
        ChangeTypeCase{"number to text", VARIANT(kI4Min), VT_BSTR, S_OK, VARIANT(u"-2147483648")},
        ChangeTypeCase{"unsigned to text", VARIANT(UI4{4294967295u}), VT_BSTR, S_OK,
                       VARIANT(u"4294967295")},
        ChangeTypeCase{"text with blanks and sign", VARIANT(u"  -42 "), VT_I4, S_OK,
                       VARIANT(I4{-42})},
        ChangeTypeCase{"text with plus", VARIANT(u"+7"), VT_UI1, S_OK, VARIANT(UI1{7})},
        ChangeTypeCase{"fraction rounds half to even", VARIANT(u"2.5"), VT_I4, S_OK,
                       VARIANT(I4{2})},
        ChangeTypeCase{"fraction rounds half up to even", VARIANT(u"3.5"), VT_I4, S_OK,
                       VARIANT(I4{4})},
        ChangeTypeCase{"fraction above half rounds up", VARIANT(u"2.51"), VT_I4, S_OK,
                       VARIANT(I4{3})},
        ChangeTypeCase{"negative fraction rounds toward zero", VARIANT(u"-0.4"), VT_UI4, S_OK,
                       VARIANT(UI4{0})},
        ChangeTypeCase{"text out of range", VARIANT(u"256"), VT_UI1, DISP_E_OVERFLOW, {}},
        ChangeTypeCase{
            "huge text", VARIANT(u"123456789012345678901234567890"), VT_UI4, DISP_E_OVERFLOW, {}},
        ChangeTypeCase{"text that is no number", VARIANT(u"12a"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeTypeCase{"empty text", VARIANT(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeTypeCase{"only a sign", VARIANT(u"-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeTypeCase{
            "hexadecimal is not decimal", VARIANT(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        ChangeTypeCase{"array keeps its element type",
                       VARIANT(SafeArray::of<std::uint8_t>({1})),
                       VT_ARRAY | VT_UI4,
                       DISP_E_TYPEMISMATCH,
                       {}},
        ChangeTypeCase{"array copies", VARIANT(SafeArray::of<std::uint32_t>({1, 2})),
                       VT_ARRAY | VT_UI4, S_OK, VARIANT(SafeArray::of<std::uint32_t>({1, 2}))},
        ChangeTypeCase{"array is no number",
                       VARIANT(SafeArray::of<std::uint8_t>({1})),
                       VT_I4,
                       DISP_E_TYPEMISMATCH,
                       {}},
        ChangeTypeCase{"number is no object", VARIANT(I4{1}), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
        ChangeTypeCase{"empty is no object", VARIANT(), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
        ChangeTypeCase{"number to empty", VARIANT(I4{1}), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
        ChangeTypeCase{"unnamed target type", VARIANT(I4{1}), 5, DISP_E_BADVARTYPE, {}},
        ChangeTypeCase{
            "array of strings", VARIANT(I4{1}), VT_ARRAY | VT_BSTR, DISP_E_BADVARTYPE, {}}),
    [](const testing::TestParamInfo<ChangeTypeCase>& info) {
      // Turns the description into a valid gtest name, with an underscore for each blank or other
      // sign. The descriptions must stay distinct after this, because gtest refuses duplicate
      // names.
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(*c) ? *c : '_';
      return name;
    });

TEST(ChangeTypeObjects, DispatchBecomesUnknownOfTheSameObject) {
  auto object = make<Blank>();
  VARIANT in{ComPtr<IDispatch>(object)};
  VARIANT out;
  ASSERT_EQ(change_type(in, VT_UNKNOWN, out), S_OK);
  ASSERT_EQ(out.vt(), VT_UNKNOWN);
  // Compares with the pointer that a query for IUnknown gives, since that pointer is what
  // identifies a COM object.
  EXPECT_EQ(out.get_if<ComPtr<IUnknown>>()->get(), object.query<IUnknown>().get());

  VARIANT back;
  ASSERT_EQ(change_type(out, VT_DISPATCH, back), S_OK);
  EXPECT_EQ(back, in);
  // The four holders are object, in, out and back. Each conversion took its own reference and left
  // its input alone.
  EXPECT_EQ(references(object.get()), 4u);
}

TEST(ChangeTypeObjects, UnknownWithoutDispatchIsRefusedAndNullStaysNull) {
  VARIANT opaque{ComPtr<IUnknown>(make<Opaque>())};
  VARIANT out;
  // The value has a suitable type but the object itself lacks the interface, so the code is
  // E_NOINTERFACE, not the type mismatch that a number gets.
  EXPECT_EQ(change_type(opaque, VT_DISPATCH, out), E_NOINTERFACE);
  EXPECT_TRUE(out.empty());

  // A null pointer has no object to query, so it converts to a null pointer of the other type.
  ASSERT_EQ(change_type(VARIANT(ComPtr<IUnknown>()), VT_DISPATCH, out), S_OK);
  EXPECT_EQ(out, VARIANT(ComPtr<IDispatch>()));
}

TEST(ChangeTypeObjects, ConvertsInPlace) {
  VARIANT v(u"17");
  // Input and output are the same variable, so the text must be read in full before the result
  // replaces it.
  ASSERT_EQ(change_type(v, VT_UI1, v), S_OK);
  EXPECT_EQ(v, VARIANT(std::uint8_t{17}));
}

}  // namespace
}  // namespace com
