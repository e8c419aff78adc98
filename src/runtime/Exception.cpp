// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/Exception.h"

#include <cerrno>
#include <cstring>

namespace lumivance {

// Builds the text that exceptions and error displays carry, from a message pattern or from an
// errno value. A single left-to-right pass copies the pattern, and "%s" and "%d" alike take the
// next argument as ready text, so callers convert numbers first. A placeholder with no argument
// left disappears, and surplus arguments are ignored. Any other "%", including one at the very
// end, is copied as it stands.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        char ch = pattern[i];
        if (ch == '%' && i + 1 < pattern.size()) {
            char kind = pattern[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (kind == 's' || kind == 'd') {
                if (next != args.end()) {
                    out += *next;
                    ++next;
                }
                ++i;
                continue;
            }
        }
        out += ch;
    }
    return out;
}

std::string SystemErrorText(int error) {
    switch (error) {
        case ENOENT: return "fichier introuvable";
        case EACCES:
        case EPERM: return "accès refusé";
        case EISDIR: return "c'est un dossier";
        case ENOTDIR: return "un élément du chemin n'est pas un dossier";
        case ELOOP: return "trop de liens symboliques";
        case ENAMETOOLONG: return "nom trop long";
        case EIO: return "erreur d'entrée-sortie";
        case ENOSPC: return "plus de place sur le disque";
        case EDQUOT: return "quota de disque dépassé";
        case EROFS: return "système de fichiers en lecture seule";
        case EMFILE:
        case ENFILE: return "trop de fichiers ouverts";
        case ENXIO: return "aucun périphérique ne répond";
        // The returned string copies strerror's text, so a later strerror call that reuses its
        // buffer cannot change it.
        default: return std::strerror(error);
    }
}

}  // namespace lumivance
