#pragma once
// A UTF-8 character type for the calling thread while the object lives, whatever locale the process runs
// in (a machine without LANG runs in "C"): libraries that turn names into the thread's character set, such
// as libarchive, then keep every name. Nothing changes when no UTF-8 locale is installed.

#include <locale.h>

namespace tavlora {

class Utf8CharacterType {
public:
    Utf8CharacterType()
    {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            m_locale = ::newlocale(LC_CTYPE_MASK, name, locale_t(nullptr));
            if (m_locale) {
                m_previous = ::uselocale(m_locale);
                return;
            }
        }
    }
    ~Utf8CharacterType()
    {
        if (m_locale) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
    }
    Utf8CharacterType(const Utf8CharacterType&) = delete;
    Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

} // namespace tavlora
