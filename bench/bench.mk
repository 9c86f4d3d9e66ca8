# `make bench`: start-up, quit latency, steady-state CPU, memory, threads,
# soak and event flood of the program, beside a bare SDL loop, on each SDL 1.2
# implementation found, on a private Xvfb. The tables of figures and targets go
# to stdout and to $(BUILD)/bench.md.
RUNS ?= 10
SOAK ?= 60
BENCH_PKGS = $(TEST_DEPS)

.PHONY: bench

bench:
	@tools/deps.sh $(BENCH_PKGS)
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target fv-bench
	$(BUILD)/bench/fv-bench --runs $(RUNS) --soak $(SOAK) --out $(BUILD)/bench.md
