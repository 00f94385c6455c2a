# The two commands: `make run` and `make test`. Each installs what is missing, configures and builds.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test guide package package-check clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --timeout 900

# The guide's pictures and narrated videos, made from the running program (outputs are committed).
guide: configure
	@cmake --build $(BUILD_DIR) --target torvel-service -j 2
	@tools/guide/make-guide.sh $(BUILD_DIR)

# The Debian package (CPack), and its check in a brand-new Debian 12 root (as root).
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

package-check: package
	@scripts/package-check.sh "$$(ls -t $(BUILD_DIR)/torvel_*.deb | head -n1)"

clean:
	rm -rf $(BUILD_DIR)
