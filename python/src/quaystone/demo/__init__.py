"""Demo of the Quaystone observer FMU on a simulated ship or on recorded data."""
