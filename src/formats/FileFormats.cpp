// Picture-format registry (placeholder until the registry lands).
