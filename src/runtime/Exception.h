// SPDX-License-Identifier: GPL-3.0-or-later
// The program's exception hierarchy: every failure carries a UTF-8 message.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lumivance {

// Base of every failure the program raises. The message is shown as is
// (the GUI appends a full stop when needed).
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// The silent abort: ends the current handling without any message.
class EAbort : public Exception {
public:
    EAbort() : Exception("Opération annulée") {}
};

class EStreamError : public Exception { using Exception::Exception; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };

class EConvertError : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
// A picture larger than the resource limit allows.
class EPictureTooLarge : public EOutOfResources { using EOutOfResources::EOutOfResources; };
class EListError : public Exception { using Exception::Exception; };

// printf-like substitution of "%s" and "%d" placeholders, in order. Only
// these two are used by the program's messages; "%%" gives a percent sign.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// The cause of a failed system call, in French, for the errno values a user
// meets with files ("fichier introuvable", "accès refusé", …); others give
// the system's own text.
std::string SystemErrorText(int error);

}  // namespace lumivance
