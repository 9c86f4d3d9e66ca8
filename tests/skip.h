// What a test does when something it needs is missing: it skips only for
// what the release lacks. Where CI=true, make test has installed everything
// the release packages, so a missing package it has is a fault and the test
// fails; tools/deps.sh --may-skip says which.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fv {

// Whether a test that cannot run for want of the Debian package may skip;
// *why says what the release does or does not package. An empty package is
// one of make test's own, which every release it runs on packages.
bool MaySkip(const std::string &package, std::string *why);

} // namespace fv

// Skips the test with the reason, or fails it where the rule above says so.
#define FV_SKIP_OR_FAIL(package, reason)                                                       \
	do {                                                                                       \
		std::string why_;                                                                      \
		if (fv::MaySkip(package, &why_))                                                       \
			GTEST_SKIP() << (reason) << (why_.empty() ? "" : " (" + why_ + ")");               \
		FAIL() << (reason) << ": " << why_;                                                    \
	} while (0)
