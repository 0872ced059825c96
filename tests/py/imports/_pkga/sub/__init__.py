from .. import mod_a as up

up_value = up.value
