// Runs the page-side throughput measure with the page's own toolchain (see run.sh). Not a test suite.
export default {
  test: {
    root: import.meta.dirname,
    include: ["page_throughput.measure.ts"],
    environment: "node",
    testTimeout: 600000,
  },
};
