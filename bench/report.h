// The benchmark's report: the figures gathered, and the targets they meet,
// as Markdown tables.
#pragma once

#include <string>
#include <vector>

#include "bench.h"

namespace bench {

std::string Fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string FiguresTable(const Config &config, const std::vector<Bench> &benches);

struct Targets {
	std::string table; // Markdown, a row a line
	int missed = 0, not_formed = 0;

	void Line(const std::string &who, const std::string &target, const std::string &measured, bool met)
	{
		missed += !met;
		table += "| " + who + " | " + target + " | " + measured + " | " + (met ? "met" : "**NOT met**") + " |\n";
	}
	// A target that is a ratio: measured as a / b, met when the ratio is at
	// most (or, for a floor, at least) limit.
	void Ratio(const std::string &who, const std::string &target, double a, double b, const char *format,
	           double limit, bool floor = false)
	{
		double ratio = a / b;
		bool met = std::isfinite(ratio) && (floor ? ratio >= limit : ratio <= limit);
		std::string fa = Fmt(format, a), fb = Fmt(format, b);
		Line(who, target, fa + " / " + fb + " = " + Fmt("%.2f ×", ratio), met);
	}
	void NotFormed(const std::string &who, const std::string &target, const std::string &why)
	{
		++not_formed;
		table += "| " + who + " | " + target + " | cannot be formed: " + why + " | n/a |\n";
	}
};

// benches holds each implementation's program and its bare loop.
Targets TargetsTable(const std::vector<Bench> &benches);

// The program and its bare loop on the desktops, one bench each for each row
// measured; unmeasured: the rows whose session could not start. The targets
// take the program's figures on X from benches.
std::string DesktopTable(const Config &config, const std::vector<Bench> &desktops,
                         const std::vector<Unmeasured> &unmeasured);
void DesktopTargets(Targets *targets, const std::vector<Bench> &benches, const std::vector<Bench> &desktops,
                    const std::vector<Unmeasured> &unmeasured);

} // namespace bench
