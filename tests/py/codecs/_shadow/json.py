# Stands in for the built-in json module, which a file on the path overrides.
WHO = "the json.py on the path"
