# `make bench`: start-up, quit latency, steady-state CPU, memory, threads,
# soak and event flood of the program, beside a bare SDL loop, on each SDL 1.2
# implementation found, on a private Xvfb (RUNS runs a figure, a SOAK-second
# soak); then the program's steady state on the desktops, headless, a session
# for each row, one after another: sway, mutter and KWin for each
# implementation that has Wayland, mutter and KWin with their XWayland for
# every one (DESKTOP_RUNS runs a row). The tables of figures and targets go to
# stdout and to $(BUILD)/bench.md. BENCH_FLAGS adds options, e.g.
# --wayland-env SDL_FRAMEBUFFER_ACCELERATION=1 for the desktops.
RUNS ?= 10
SOAK ?= 60
DESKTOP_RUNS ?= 3
BENCH_FLAGS ?=
BENCH_PKGS = $(TEST_DEPS)

.PHONY: bench

bench:
	@tools/deps.sh $(BENCH_PKGS)
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target fv-bench
	$(BUILD)/bench/fv-bench --runs $(RUNS) --desktop-runs $(DESKTOP_RUNS) --soak $(SOAK) $(BENCH_FLAGS) --out $(BUILD)/bench.md
