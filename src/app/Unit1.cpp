// Main window (placeholder until the window lands).
