// Script texts (CP932) as the Qt widgets of the platform layer show them.
#pragma once

#include <QString>
#include <string>

#include "platform/sjis.h"

namespace vexa::platform {

inline QString QtText(const std::string& cp932) {
    return QString::fromStdString(Cp932ToUtf8(cp932));
}

}  // namespace vexa::platform
