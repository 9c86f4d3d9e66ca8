# `make bench`: start-up, quit latency, steady-state CPU, memory, threads,
# soak and event flood of the program, beside a bare SDL loop, on each SDL 1.2
# implementation found, on a private Xvfb; then the program's steady state on
# a headless sway for each implementation that has Wayland. The tables of
# figures and targets go to stdout and to $(BUILD)/bench.md. BENCH_FLAGS adds
# options, e.g. --wayland-env SDL_FRAMEBUFFER_ACCELERATION=1.
RUNS ?= 10
SOAK ?= 60
BENCH_FLAGS ?=
BENCH_PKGS = $(TEST_DEPS)

.PHONY: bench

bench:
	@tools/deps.sh $(BENCH_PKGS)
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target fv-bench
	$(BUILD)/bench/fv-bench --runs $(RUNS) --soak $(SOAK) $(BENCH_FLAGS) --out $(BUILD)/bench.md
