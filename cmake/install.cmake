# placeholder: install and export rules
