// What a test does when something it needs is missing, by the one rule
// (tools/skip.sh): it skips for the reason make test noted in this build
// for a part it could not provide; otherwise it skips only for what the
// release lacks. Where CI=true, make test has installed everything the
// release packages, so a missing package it has is a fault and the test
// fails. tests/skip.py reads the notes and applies the rule alike.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fv {

// Whether a test that cannot run for want of the Debian package may skip
// (true) or must fail, and *message, the reason with what the release does
// or does not package. An empty package is one of make test's own, which
// every release it runs on packages.
bool SkipOrFail(const std::string &package, const std::string &reason, std::string *message);

// The reason make test noted in this build why the part (web, windows,
// windows-sdl12-compat, wine, arm64, armhf) is unavailable, or empty.
std::string NotedUnavailable(const std::string &what);

} // namespace fv

// Skips the test with the reason, or fails it where the rule above says so.
#define FV_SKIP_OR_FAIL(package, reason)                                                       \
	do {                                                                                       \
		std::string message_;                                                                  \
		if (fv::SkipOrFail(package, reason, &message_))                                        \
			GTEST_SKIP() << message_;                                                          \
		FAIL() << message_;                                                                    \
	} while (0)
