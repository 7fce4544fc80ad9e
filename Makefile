# Thin wrapper around CMake: `make` builds build/quorvel, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all quorvel run test test-sanitize fuzz install clean kernel kernel-install wasm serve-web

all: quorvel

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

quorvel: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: quorvel
	$(BUILD)/quorvel

# Where emscripten is installed the WebAssembly build is made first, so
# that its tests (the language cases under Node, the page in Chromium) run.
HAVE_EMCC := $(shell command -v emcc 2>/dev/null)
test: quorvel $(if $(HAVE_EMCC),wasm)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer,
# with the store's invariant checks on.
test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON -DQUORVEL_CHECK=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Fuzzing with clang's libFuzzer: each target runs FUZZ_SECONDS on its corpus,
# with the store's checks on (the evaluation target recounts the store
# after every input).
# FUZZ_POOLS=ON fuzzes with the block pools of the optimised build instead of
# one heap block per node.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= reader numbers eval
FUZZ_POOLS ?= OFF
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_FUZZ=ON -DQUORVEL_FUZZ_POOLS=$(FUZZ_POOLS) -DQUORVEL_CHECK=ON
	for t in $(FUZZ_TARGETS); do cmake --build build-fuzz -j $(JOBS) --target fuzz_$$t || exit 1; done
	fuzz/seeds-from-cases.sh build-fuzz/seeds-eval
	for t in $(FUZZ_TARGETS); do mkdir -p build-fuzz/corpus-$$t && \
	  if [ $$t = eval ]; then extra="-dict=fuzz/eval.dict build-fuzz/seeds-eval"; else extra=; fi && \
	  build-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build-fuzz/corpus-$$t fuzz/corpus/$$t $$extra || exit 1; done

# Installs build/quorvel into $(PREFIX)/bin and the manual page into
# $(PREFIX)/share/man/man1.
PREFIX ?= /usr/local
install: quorvel
	cmake --install $(BUILD) --prefix $(PREFIX)

# The notebook kernel: its interpreter process and a kernelspec for this
# build (JUPYTER_PATH=$(BUILD)/kernel/share/jupyter finds it);
# kernel-install puts both under $(PREFIX) (share/jupyter/kernels/quorvel).
kernel: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quorvel-kernel-host

kernel-install: kernel
	cmake --install $(BUILD) --component kernel --prefix $(PREFIX)

# The WebAssembly build with Debian's emscripten: build-wasm/quorvel.js and
# .wasm, build-wasm/quorvel-node (the command line under Node) and the page
# in build-wasm/web, which serve-web serves on 127.0.0.1:$(WEB_PORT).
WASM_BUILD ?= build-wasm
WEB_PORT ?= 8000
# emscripten's tools need Debian's Node modules (acorn), which a Node.js
# installed from elsewhere does not search.
WASM_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
wasm:
	$(WASM_ENV) emcmake cmake -S . -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORVEL_READLINE=OFF
	$(WASM_ENV) cmake --build $(WASM_BUILD) -j $(JOBS)

serve-web: wasm
	python3 web/serve.py --port $(WEB_PORT) $(WASM_BUILD)/web

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz $(WASM_BUILD)
