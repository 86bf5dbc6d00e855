// Gives `expect(...)` the jest-dom matchers that the component project registers.
/// <reference types="@testing-library/jest-dom/vitest" />
