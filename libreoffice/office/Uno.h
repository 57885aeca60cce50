#pragma once

// What both sides of the back end share of UNO (our process and the component
// inside the office): strings and property access.

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace libreoffice {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// sal_Unicode is a 16-bit integer in the SDK's headers, char16_t in ours: the same units.
inline rtl::OUString ToOUString(std::u16string_view text)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.data()), static_cast<sal_Int32>(text.size()));
}

inline std::u16string ToU16(const rtl::OUString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()), static_cast<std::size_t>(text.getLength()));
}

inline std::string ToUtf8(const rtl::OUString& text)
{
    return rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

// What object's enumeration hands out (a text's paragraphs and tables, a paragraph's
// portions), as T; none when it has no enumeration.
template <class T = css::uno::XInterface>
std::vector<Reference<T>> Enumerated(const Reference<css::uno::XInterface>& object)
{
    std::vector<Reference<T>> elements;
    const Reference<css::container::XEnumerationAccess> access(object, UNO_QUERY);
    if (!access.is())
        return elements;
    const auto enumeration = access->createEnumeration();
    while (enumeration->hasMoreElements()) {
        Reference<T> element;
        enumeration->nextElement() >>= element;
        if (element.is())
            elements.push_back(element);
    }
    return elements;
}

inline css::beans::PropertyValue Property(const char* name, const css::uno::Any& value)
{
    css::beans::PropertyValue property;
    property.Name = rtl::OUString::createFromAscii(name);
    property.Value = value;
    return property;
}

inline css::uno::Sequence<css::beans::PropertyValue> Properties(std::initializer_list<css::beans::PropertyValue> list)
{
    css::uno::Sequence<css::beans::PropertyValue> sequence(static_cast<sal_Int32>(list.size()));
    sal_Int32 i = 0;
    for (const auto& property : list)
        sequence.getArray()[i++] = property;
    return sequence;
}

// A cursor where a range is expected.
template <typename T>
Reference<css::text::XTextRange> AsRange(const Reference<T>& object)
{
    return Reference<css::text::XTextRange>(object.get());
}

template <typename T>
T Get(const Reference<css::beans::XPropertySet>& properties, const char* name, T fallback = T())
{
    T value = fallback;
    if (properties.is())
        properties->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= value;
    return value;
}

// A property the object may not have answers the fallback.
template <typename T>
T GetOptional(const Reference<css::beans::XPropertySet>& properties, const char* name, T fallback = T())
{
    try {
        return Get<T>(properties, name, fallback);
    } catch (const css::uno::Exception&) {
        return fallback;
    }
}

} // namespace libreoffice
