# Quick start: `make example` and `make test`. Both set up everything they need first.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
FIPS_ENV := $(BUILD)/fips.env
# nlohmann-json3-dev: the tests read what the tool writes with a JSON library of their own.
PACKAGES := cmake make gcc g++ libssl-dev openssl libgtest-dev nlohmann-json3-dev rapidjson-dev nettle-dev \
	libpugixml-dev \
	pkg-config perl python3 ca-certificates
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := canonical_line request_file vector_set registration json_reader answers

# Sub-builds without the "Entering/Leaving directory" lines.
MAKEFLAGS += --no-print-directory

# Runs a command with the environment that selects the FIPS provider.
with_fips = set -a && . $(abspath $(FIPS_ENV)) && set +a &&

PREFIX   ?= /usr/local

.PHONY: all deps fips fips-3.5 build example test test-modules release sanitize fuzz memcheck bench \
	install package clang-deps lint-package clean

all: build

deps:
	@scripts/install-packages.sh $(PACKAGES)

fips: deps
	@scripts/fips-provider.sh $(FIPS_ENV)

build: fips
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLS_KDF_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

example: build
	@mkdir -p examples/rsp
	@cd examples && $(with_fips) ../$(BUILD)/tls-kdf-vectors -d req.txt >../$(BUILD)/example-trace.txt
	@echo "Responses written to examples/rsp/:"
	@ls -1 examples/rsp/*.rsp | sed 's/^/  /'
	@echo "The first lines of examples/rsp/TLS12_SHA256.rsp (lines cut at 100 characters):"
	@head -n 14 examples/rsp/TLS12_SHA256.rsp | tr -d '\r' | cut -c 1-100 | sed 's/^/  | /'
	@echo "Trace of the run: $(BUILD)/example-trace.txt"

test: build
	@$(with_fips) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The FIPS provider of OpenSSL 3.5, with that version's own libraries and headers beside it.
FIPS_35_ENV := $(BUILD)/fips-3.5.env
fips-3.5: deps
	@scripts/fips-provider.sh $(FIPS_35_ENV) 3.5

# The module tests against each provider line: the 3.0 provider (make test), the 3.5 provider
# loaded into the installed 3.0 library (a newer module on an older system), and the whole suite
# of the tool built against OpenSSL 3.5's own headers and libraries with the 3.5 provider (a
# newer system).
MODULE_TESTS := ^(Module|Preflight|KnownAnswers|Verdict|docs)\.
with_fips_35 = set -a && . $(abspath $(FIPS_35_ENV)) && set +a &&
test-modules: build fips-3.5
	@echo "test-modules: the 3.0 provider"
	@$(with_fips) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -R '$(MODULE_TESTS)'
	@echo "test-modules: the 3.5 provider in the installed library, the 3.0 one beside it"
	@$(with_fips_35) TLS_KDF_OTHER_MODULES=$$(sed -n 's/^OPENSSL_MODULES=//p' $(FIPS_ENV)) \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -R '$(MODULE_TESTS)'
	@echo "test-modules: the tool built against OpenSSL 3.5, the 3.5 provider"
	@$(with_fips_35) cmake -S . -B $(BUILD)-3.5 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLS_KDF_WERROR=ON \
	  -DOPENSSL_ROOT_DIR=$$OPENSSL_MODULES/openssl -DOPENSSL_USE_STATIC_LIBS=OFF >/dev/null
	@cmake --build $(BUILD)-3.5 -j $(JOBS)
	@$(with_fips_35) ctest --test-dir $(BUILD)-3.5 --output-on-failure -j $(JOBS)

# Everything, tests and benchmarks included, in an optimised build with warnings as errors.
release: fips
	@scripts/install-packages.sh libbenchmark-dev
	@cmake -S . -B $(BUILD)-release -DTLS_KDF_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
	  -DTLS_KDF_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS)
	@$(with_fips) ctest --test-dir $(BUILD)-release --output-on-failure -j $(JOBS)

# clang and its sanitizer runtimes, of whatever version the distribution's clang is (older
# releases ship the runtimes with clang itself, without a package of their own).
clang-deps: deps
	@scripts/install-packages.sh clang
	@rt=libclang-rt-$$(clang -dumpversion | cut -d. -f1)-dev; \
	  if apt-cache show $$rt >/dev/null 2>&1; then scripts/install-packages.sh $$rt; fi

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: clang-deps fips
	@CXX=clang++ cmake -S . -B $(BUILD)-sanitize -DTLS_KDF_WERROR=ON -DTLS_KDF_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@$(with_fips) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, from the seeds in tests/fuzz/corpus; fails on a finding.
fuzz: clang-deps fips
	@CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DTLS_KDF_WERROR=ON -DTLS_KDF_FUZZ=ON -DTLS_KDF_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)-fuzz/corpus/$$t $(BUILD)-fuzz/findings/$$t && \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s" && \
	  ( $(with_fips) $(BUILD)-fuzz/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) \
	      -timeout=30 -print_final_stats=1 -artifact_prefix=$(BUILD)-fuzz/findings/$$t/ \
	      $(BUILD)-fuzz/corpus/$$t tests/fuzz/corpus/$$t 2>$(BUILD)-fuzz/$$t.log ) || \
	  { tail -n 40 $(BUILD)-fuzz/$$t.log; echo "fuzz: $$t found a fault, see $(BUILD)-fuzz/findings/$$t"; exit 1; }; \
	  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' $(BUILD)-fuzz/$$t.log; \
	done

# The end-to-end tests with every run of the tool under valgrind's memcheck.
memcheck: build
	@scripts/install-packages.sh valgrind
	@$(with_fips) TLS_KDF_TOOL_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full \
	  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect" \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L tool

# The tool and its manual page under PREFIX (bin/, share/man/man1/).
install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the tool, its gzipped manual page, copyright and changelog, dependencies
# taken from its libraries. MAINTAINER="Name <address>" names whoever packages it.
MAINTAINER ?=
package: deps
	@scripts/install-packages.sh dpkg-dev
	@cmake -S . -B $(BUILD)-package -DTLS_KDF_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr -DTLS_KDF_MAN_GZIP=ON -DTLS_KDF_TESTS=OFF \
	  $(if $(MAINTAINER),"-DTLS_KDF_MAINTAINER=$(MAINTAINER)") >/dev/null
	@cmake --build $(BUILD)-package -j $(JOBS)
	@cd $(BUILD)-package && cpack >/dev/null
	@ls -1 $(BUILD)-package/*.deb

# lintian on the package; only the placeholder maintainer address is expected to be reported.
lint-package: package
	@scripts/install-packages.sh lintian
	@lintian $(BUILD)-package/*.deb

# Instructions beside the library's own calls (the targets), then times beside the library's
# floor and start-up beside a minimal FIPS program, then peak memory on 1 MB and 100 MB requests;
# fails when an instruction ratio misses its target or a run fails.
bench: fips
	@scripts/install-packages.sh libbenchmark-dev valgrind
	@cmake -S . -B $(BUILD)-bench -DTLS_KDF_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DTLS_KDF_BENCH=ON \
	  -DTLS_KDF_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@echo "bench: instructions (callgrind), with the targets"
	@$(with_fips) $(BUILD)-bench/bench/instruction_bench; status=$$?; echo; \
	  echo "bench: timing (details in $(BUILD)-bench/kdf_bench.log)"; \
	  $(with_fips) $(BUILD)-bench/bench/kdf_bench 2>$(BUILD)-bench/kdf_bench.log || status=1; \
	  echo; $(with_fips) $(BUILD)-bench/bench/peak_memory || status=1; exit $$status

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-bench $(BUILD)-package \
	  $(BUILD)-release $(BUILD)-3.5 examples/rsp
